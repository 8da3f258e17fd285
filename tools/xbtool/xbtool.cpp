// xbtool: looks into xBase tables from the command line.
//
//   xbtool struct FILE.DBF    the fields
//   xbtool tags FILE.DBF      the tags of the production index
//   xbtool list FILE.DBF      the records (natural order; memos by length,
//                             memo fields of other formats as their bytes)
//   xbtool verify FILE.DBF    checks every tag against the table
//
// Exit codes: 0 fine, 1 verify found problems (or the index is stale),
// 2 usage, 3 the table cannot be read.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/xbase/Engine.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: xbtool struct|tags|list|verify FILE.DBF\n"
               "  struct  fields of the table\n"
               "  tags    tags of its index (name, key, condition, unique)\n"
               "  list    records in natural order\n"
               "  verify  check every tag against the table\n");
  return 2;
}

void PrintStruct(xb::WorkArea& wa) {
  std::printf("%s: %u records, %d bytes per record\n", wa.Path().c_str(), wa.RecCount(),
              wa.RecordLength());
  for (int i = 0; i < wa.FieldCount(); ++i) {
    const xb::FieldDef& f = wa.Field(i);
    std::printf("%3d  %-10s %c %3d", i + 1, f.name.c_str(), f.type, f.len);
    if (f.dec > 0) std::printf(".%d", f.dec);
    std::printf("\n");
  }
}

int PrintTags(xb::WorkArea& wa) {
  if (wa.GetIndexState() == xb::IndexState::None) {
    std::printf("no index\n");
    return 0;
  }
  if (wa.GetIndexState() == xb::IndexState::Stale) {
    std::printf("index not usable: %s\n", wa.IndexProblem().c_str());
    return 1;
  }
  for (int n = 1; n <= wa.OrderCount(); ++n) {
    const xb::TagDef t = wa.OrderInfo(n);
    std::printf("%3d  %-10s key: %s", n, t.name.c_str(), t.key.c_str());
    if (!t.condition.empty()) std::printf("  for: %s", t.condition.c_str());
    if (t.unique) std::printf("  unique");
    if (t.descending) std::printf("  descending");
    std::printf("\n");
  }
  return 0;
}

void PrintRecords(xb::WorkArea& wa) {
  for (wa.GoTop(); !wa.Eof(); wa.Skip(1)) {
    std::printf("%7u%c", wa.RecNo(), wa.Deleted() ? '*' : ' ');
    for (int i = 0; i < wa.FieldCount(); ++i) {
      const xb::FieldDef& f = wa.Field(i);
      std::printf("|");
      if (xb::IsMemoField(f)) {
        // a damaged reference is shown, the listing goes on
        try {
          std::printf("<%u bytes>", wa.MemoLength(i));
        } catch (const xb::EngineError& e) {
          if (e.code() != xb::kErrCorrupt) throw;
          std::printf("<damaged>");
        }
      } else {
        const std::string s = wa.GetRaw(i);
        std::fwrite(s.data(), 1, s.size(), stdout);
      }
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string cmd = argv[1];
  if (cmd != "struct" && cmd != "tags" && cmd != "list" && cmd != "verify") return Usage();
  auto env = std::make_shared<xb::Environment>();
  env->SetCentury(true);
  env->SetDateFormat(xb::DateFormat::German);
  xb::WorkArea wa(env);
  try {
    xb::OpenOptions opt;
    opt.readOnly = true;
    wa.Open(argv[2], opt);
    if (cmd == "struct") {
      PrintStruct(wa);
      return 0;
    }
    if (cmd == "tags") return PrintTags(wa);
    if (cmd == "list") {
      PrintRecords(wa);
      return 0;
    }
    if (wa.GetIndexState() == xb::IndexState::Stale) {
      std::printf("index not usable: %s\n", wa.IndexProblem().c_str());
      return 1;
    }
    const std::vector<std::string> problems = xb::VerifyIndex(wa);
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    if (!problems.empty()) {
      std::printf("%zu problem(s)\n", problems.size());
      return 1;
    }
    std::printf("%d tag(s), %u records: ok\n", wa.OrderCount(), wa.RecCount());
    return 0;
  } catch (const xb::EngineError& e) {
    std::fprintf(stderr, "xbtool: %s (%d)\n", e.what(), e.code());
    return 3;
  }
}
