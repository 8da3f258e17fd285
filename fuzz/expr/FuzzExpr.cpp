// Compiles arbitrary text as an expression and evaluates it on a fixed record
// and on a record made of the input's own bytes. Byte 0 chooses the settings
// (Exact, date format, century); the rest is the expression.
//
// Checks beyond "no crash, no undefined behaviour": evaluation is
// deterministic, a logical result passes Test(), and QuoteString() of the
// input always compiles back to the input's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/xbase/expr/Expr.h"

namespace {

const xb::RecordSchema& Schema() {
  static const xb::RecordSchema schema = [] {
    xb::RecordSchema s;
    s.Add("ID", 'C', 1);
    s.Add("NAME", 'C', 20);
    s.Add("BETRAG", 'N', 11, 2);
    s.Add("POSNR", 'N', 3);
    s.Add("DATUM", 'D', 8);
    s.Add("FLAG", 'L', 1);
    s.Add("BEM", 'M', 10);
    s.Add("Lower", 'C', 5);
    return s;
  }();
  return schema;
}

const char kFixedRecord[] = " 3M\xFC" "ller Stra\xDF" "e 12    " "     123.45" "  7" "20240315" "T" "        17" "ab cd";

bool Same(const xb::Value& a, const xb::Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case xb::ValueType::Char: return a.str == b.str;
    case xb::ValueType::Numeric: return (a.num == b.num) || (a.num != a.num && b.num != b.num);
    case xb::ValueType::Date: return a.date == b.date;
    case xb::ValueType::Logical: return a.log == b.log;
    default: return true;
  }
}

void Run(const xb::Expression& e, const xb::EvalContext& ctx) {
  xb::Value first, second;
  try {
    e.Evaluate(ctx, first);
  } catch (const xb::EngineError&) {
    return;
  }
  e.Evaluate(ctx, second);
  if (!Same(first, second)) std::abort();
  if (first.type == xb::ValueType::Logical && e.Test(ctx) != first.log) std::abort();
  if (first.type == xb::ValueType::Char && first.str.size() > static_cast<size_t>(xb::kMaxStringLength)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  xb::EvalContext ctx;
  ctx.exact = (flags & 1) != 0;
  ctx.dateFormat = static_cast<xb::DateFormat>((flags >> 1) % 8);
  ctx.century = (flags & 0x10) != 0;
  ctx.epoch = (flags & 0x20) ? 1950 : 1900;
  ctx.recno = 17;
  ctx.today = [] { return xb::JulianFromYmd(2026, 12, 27); };
  ctx.qkeyval = [](std::string_view tag) {
    if (tag == "N") return xb::Value::Num(-1.5, 8, 2);
    if (tag == "D") return xb::Value::DateJ(2451545);
    if (tag == "L") return xb::Value::Bool(true);
    if (tag == "X") throw xb::EngineError(xb::kErrNoTag, "no tag");
    return xb::Value::Char(std::string(tag) + "  ");
  };

  std::unique_ptr<xb::Expression> e;
  try {
    e = xb::Expression::Compile(text, Schema());
  } catch (const xb::EngineError&) {
    e = nullptr;
  }
  if (e) {
    ctx.record = kFixedRecord;
    Run(*e, ctx);
    // the input's bytes as a record: field decoding of arbitrary content
    std::string raw(static_cast<size_t>(Schema().RecordLength()), ' ');
    for (size_t i = 0; i < raw.size() && i < size; ++i) raw[i] = static_cast<char>(data[size - 1 - i]);
    ctx.record = raw.data();
    Run(*e, ctx);
  }

  // any text survives quoting as a literal
  if (text.size() <= 4096) {
    std::string literal = xb::QuoteString(text);
    auto q = xb::Expression::Compile(literal, Schema());
    xb::Value v = q->Evaluate(ctx);
    if (v.type != xb::ValueType::Char || v.str != text) std::abort();
  }
  return 0;
}
