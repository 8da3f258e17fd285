#pragma once
// Test fixtures: empty tables built from the table descriptors, in a unique
// temporary directory, with every tag of the descriptor.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tables/TableRegistry.h"
#include "platform/xbase/Engine.h"

namespace kelvo::testing {

// Creates DIR/<Name>.DBF (and its memo and index files) for DESC.
inline void CreateFromDesc(const std::string& dir, const TTableDesc& desc) {
  std::vector<xb::FieldDef> fields;
  for (int i = 0; i < desc.FieldCount; ++i) {
    xb::FieldDef f;
    f.name = desc.Fields[i].Name;
    f.type = desc.Fields[i].FieldType;
    f.len = desc.Fields[i].Width;
    f.dec = desc.Fields[i].DecimalPlaces;
    fields.push_back(f);
  }
  std::string path = dir + "/" + desc.Name + ".DBF";
  xb::CreateTable(path, fields);
  if (desc.TagCount == 0) return;
  xb::WorkArea area(std::make_shared<xb::Environment>());
  xb::OpenOptions o;
  o.exclusive = true;
  area.Open(path, o);
  for (int i = 0; i < desc.TagCount; ++i) {
    xb::TagDef t;
    t.name = desc.Tags[i].Name;
    t.key = desc.Tags[i].KeyExpr;
    t.condition = desc.Tags[i].Condition;
    t.unique = desc.Tags[i].Unique;
    area.CreateTag(t);
  }
  area.Close();
}

}  // namespace kelvo::testing
