#pragma once
// Copying the columns of a table row into the fields of a record: one table
// per answer, each row naming the record's field (its member and wire type
// taken from the record's layout, core/records/RecordLayouts.h), the column
// it comes from and how the value is taken. The field names are checked
// against the layout when the tables are built: a misspelt name does not
// build.
//
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/docregister/DocRegister.h"
#include "core/records/RecordLayouts.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"

namespace kelvo::sync::columns {

enum class Conv : uint8_t {
  Same,   // the value as the field's type reads it
  Tenth,  // a number divided by 10 (the copper weight of the material rows)
  Date,   // the date as its text "dd.mm.yyyy", empty for no date
  First,  // the first character of the text, a blank when it is empty
};

template <class R>
struct Column {
  layout::Member<R> member;
  const char* column;  // the table's column
  Conv conv;
};

// The row for FIELD of LAYOUT, from column COLUMN (nullptr: the column of
// the field's own name).
template <class R, std::size_t N>
constexpr Column<R> Col(const std::array<layout::Field<R>, N>& lay, const char* field, const char* column = nullptr,
                        Conv conv = Conv::Same) {
  return {layout::Named(lay, field).member, column ? column : field, conv};
}
template <class R, std::size_t N>
constexpr Column<R> Col(const std::array<layout::Field<R>, N>& lay, const char* field, Conv conv) {
  return Col(lay, field, nullptr, conv);
}

// True when no field is filled twice (a copy-and-paste slip).
template <class R, std::size_t M>
constexpr bool EachFieldOnce(const std::array<Column<R>, M>& t) {
  for (std::size_t i = 0; i < M; ++i)
    for (std::size_t j = i + 1; j < M; ++j)
      if (t[i].member == t[j].member) return false;
  return true;
}

template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};

// Fills the fields of R that COLS name from the current row of T.
template <class R, std::size_t M>
void Copy(const std::array<Column<R>, M>& cols, const db::TTable& t, R& r) {
  for (const Column<R>& c : cols) {
    const db::TField& f = t.FieldByName(c.column);
    std::visit(Overload{
                   [](std::monostate) {},
                   [&](std::string R::*m) {
                     if (c.conv == Conv::Date) {
                       r.*m = f.IsNull() ? std::string() : docreg::DateText(f.AsDateTime());
                     } else if (c.conv == Conv::First) {
                       std::string s = f.AsString();
                       r.*m = s.empty() ? std::string(" ") : s.substr(0, 1);
                     } else {
                       r.*m = f.AsString();
                     }
                   },
                   [&](char R::*m) {
                     std::string s = f.AsString();
                     r.*m = s.empty() ? ' ' : s[0];
                   },
                   [&](double R::*m) { r.*m = c.conv == Conv::Tenth ? f.AsFloat() / 10 : f.AsFloat(); },
                   [&](int16_t R::*m) { r.*m = static_cast<int16_t>(f.AsInteger()); },
                   [&](uint16_t R::*m) { r.*m = static_cast<uint16_t>(f.AsInteger()); },
                   [&](uint8_t R::*m) { r.*m = static_cast<uint8_t>(f.AsInteger()); },
                   [&](bool R::*m) { r.*m = f.AsBoolean(); },
                   [&](uint32_t R::*m) { r.*m = static_cast<uint32_t>(f.AsInteger()); },
               },
               c.member);
  }
}

}  // namespace kelvo::sync::columns
