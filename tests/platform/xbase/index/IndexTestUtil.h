/*
 * Works out from raw DBF bytes what a key expression or condition yields for a record, without
 * using the index code. ReadDbf turns a file into a Table of field descriptions and raw records,
 * and an Eval is then bound to one table and one record. Its Run parses and computes in a single
 * pass, descending from Or through the tighter-binding operators to Prim, which cuts field values
 * out of the record. These steps share the read position pos_, and text left over after the
 * expression makes Run throw.
 */
#pragma once
// Helpers of the index tests: temp directories, a tiny DBF reader and a
// small evaluator for the key expressions and conditions of the table
// registry, so that the tests compute the keys a tag must hold themselves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace ixtest {

// One index file stands for the whole fixture set; an empty result means it was not found.
inline std::string PeerDir() {
  for (std::string d : {std::string(KELVO_FIXTURES_DIR) + "/xbase-peer"})
    if (std::filesystem::exists(d + "/german/ADRESSEN.NSX")) return d;
  return "";
}

using TempDir = testsupport::TempDir;

// A file that cannot be opened gives an empty string, not an error.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// --- DBF records -------------------------------------------------------------
struct Field {
  std::string name;
  char type;
  int width;
  int dec;
  // Counted from the delete flag at byte 0, so the first field has offset 1.
  int offset;
};

struct Table {
  std::vector<Field> fields;
  std::vector<std::string> records;  // raw records including the delete flag

  // Ignores case. The pointer refers into fields and goes stale when that vector changes.
  const Field* Find(const std::string& name) const {
    for (const auto& f : fields) {
      if (strcasecmp(f.name.c_str(), name.c_str()) == 0) return &f;
    }
    return nullptr;
  }
};

inline Table ReadDbf(const std::string& path) {
  const std::string d = ReadBytes(path);
  // Little-endian: bytes 41 01 give 0x0141 = 321. Without the unsigned char casts, bytes from 0x80
  // up could be sign-extended.
  auto u16 = [&](std::size_t o) { return static_cast<unsigned>(static_cast<unsigned char>(d[o]) | (static_cast<unsigned char>(d[o + 1]) << 8)); };
  auto u32 = [&](std::size_t o) { return u16(o) | (u16(o + 2) << 16); };
  Table t;
  const unsigned count = u32(4);
  const unsigned headerLen = u16(8);
  const unsigned recLen = u16(10);
  int offset = 1;
  // Descriptors of 32 bytes follow the 32-byte file header; 0x0D ends the list early.
  for (std::size_t o = 32; o + 32 <= headerLen && d[o] != 0x0D; o += 32) {
    Field f;
    f.name = std::string(d.c_str() + o, strnlen(d.c_str() + o, 11));
    f.type = d[o + 11];
    f.width = static_cast<unsigned char>(d[o + 16]);
    f.dec = static_cast<unsigned char>(d[o + 17]);
    f.offset = offset;
    offset += f.width;
    t.fields.push_back(f);
  }
  // A last record cut short by the end of the file comes out shorter; one that would begin beyond
  // it makes substr throw.
  for (unsigned i = 0; i < count; ++i) t.records.push_back(d.substr(headerLen + i * recLen, recLen));
  return t;
}

// Counts years from March, so that the leap day falls at the end. For 2000-01-01: a = 1, yy =
// 6799, mm = 10, and the sum is 2451545.
inline std::int32_t JulianDay(int y, int m, int d) {
  const int a = (14 - m) / 12;
  const int yy = y + 4800 - a;
  const int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// --- a small evaluator of the registry's expressions ----------------------------
struct Val {
  // The type tells which member counts: s for C, n for N and D (a Julian day, 0 for an empty
  // date), l for L.
  char type = 'U';  // C N D L
  std::string s;
  double n = 0;
  bool l = false;
};

// UPPER as the other engine applies it to the fixture tables: a-z and the
// three umlauts; ß, é and the rest stay.
inline std::string UpperDe(std::string s) {
  for (char& c : s) {
    // Compared unsigned, since a signed char would never equal 0xE4. The umlauts also lie 32 above
    // their capitals: E4 becomes C4.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 32);
    if (u == 0xE4 || u == 0xF6 || u == 0xFC) c = static_cast<char>(u - 32);
  }
  return s;
}

class Eval {
 public:
  // Keeps references only, so the table and the record must outlive the evaluator.
  Eval(const Table& t, const std::string& rec) : t_(t), rec_(rec) {}

  Val Run(const std::string& expr) {
    src_ = expr;
    pos_ = 0;
    Val v = Or();
    Skip();
    if (pos_ != src_.size()) throw std::runtime_error("trailing text in " + expr);
    return v;
  }

 private:
  void Skip() {
    while (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
  }
  // Consumes the token, in any case, only on a match; otherwise just blanks are skipped and the
  // caller can try the next token.
  bool Accept(const char* tok) {
    Skip();
    const std::size_t n = std::strlen(tok);
    if (strncasecmp(src_.c_str() + pos_, tok, n) == 0) {
      pos_ += n;
      return true;
    }
    return false;
  }
  Val Or() {
    Val a = And();
    while (Accept(".or.")) {
      // The right side is parsed before the values are combined, because its text must be consumed
      // even when the left side already decides.
      Val b = And();
      a.l = a.l || b.l;
    }
    return a;
  }
  Val And() {
    Val a = Not();
    while (Accept(".and.")) {
      Val b = Not();
      a.l = a.l && b.l;
    }
    return a;
  }
  Val Not() {
    // Binds looser than the comparisons: .not. A = B negates the whole comparison.
    if (Accept(".not.")) {
      Val a = Not();
      a.l = !a.l;
      return a;
    }
    return Rel();
  }
  Val Rel() {
    Val a = Add();
    // Two-character operators come first; otherwise "<" would match the start of "<=" and leave
    // "=" behind.
    for (const char* op : {"<>", ">=", "<=", "=", ">", "<"}) {
      if (Accept(op)) {
        Val b = Add();
        Val r;
        r.type = 'L';
        const std::string o = op;
        int c;
        if (a.type == 'C') {
          const std::string& l = a.s;
          const std::string& rr = b.s;
          if (o == "=" || o == "<>") {
            // True when the left side starts with the right: "ABC" = "AB" holds, "AB" = "ABC" does
            // not.
            const bool eq = l.compare(0, rr.size(), rr) == 0;  // SET EXACT OFF
            r.l = (o == "=") == eq;
            return r;
          }
          c = l.compare(rr);
        } else {
          c = a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
        }
        if (o == "=") r.l = c == 0;
        if (o == "<>") r.l = c != 0;
        if (o == ">=") r.l = c >= 0;
        if (o == "<=") r.l = c <= 0;
        if (o == ">") r.l = c > 0;
        if (o == "<") r.l = c < 0;
        return r;
      }
    }
    return a;
  }
  Val Add() {
    Val a = Mul();
    while (true) {
      Skip();
      if (pos_ < src_.size() && (src_[pos_] == '+' || src_[pos_] == '-')) {
        const char op = src_[pos_++];
        Val b = Mul();
        if (a.type == 'C') {
          a.s += b.s;
        } else {
          // The left operand's type is kept, so a date plus 30 is still a date, 30 days later.
          a.n = op == '+' ? a.n + b.n : a.n - b.n;
        }
      } else {
        return a;
      }
    }
  }
  Val Mul() {
    Val a = Prim();
    while (true) {
      Skip();
      if (pos_ < src_.size() && src_[pos_] == '*') {
        ++pos_;
        Val b = Prim();
        a.n *= b.n;
      } else {
        return a;
      }
    }
  }
  std::vector<Val> Args() {
    std::vector<Val> v;
    if (!Accept("(")) throw std::runtime_error("( expected");
    if (Accept(")")) return v;
    do {
      // Arguments are full expressions, so IF can take a condition with .and. or .or. in it.
      v.push_back(Or());
    } while (Accept(","));
    if (!Accept(")")) throw std::runtime_error(") expected");
    return v;
  }
  Val Prim() {
    Skip();
    Val v;
    if (Accept("(")) {
      v = Or();
      if (!Accept(")")) throw std::runtime_error(") expected");
      return v;
    }
    if (src_[pos_] == '"') {
      const std::size_t e = src_.find('"', pos_ + 1);
      v.type = 'C';
      v.s = src_.substr(pos_ + 1, e - pos_ - 1);
      pos_ = e + 1;
      return v;
    }
    if (std::isdigit(static_cast<unsigned char>(src_[pos_]))) {
      std::size_t e = pos_;
      while (e < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[e])) || src_[e] == '.')) ++e;
      v.type = 'N';
      v.n = std::stod(src_.substr(pos_, e - pos_));
      pos_ = e;
      return v;
    }
    std::size_t e = pos_;
    while (e < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[e])) || src_[e] == '_')) ++e;
    std::string id = src_.substr(pos_, e - pos_);
    pos_ = e;
    for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Skip();
    // Only a following parenthesis makes a name a function; otherwise it is looked up as a field.
    if (pos_ < src_.size() && src_[pos_] == '(') {
      auto a = Args();
      if (id == "UPPER") {
        a[0].s = UpperDe(a[0].s);
        return a[0];
      }
      if (id == "LEFT") {
        a[0].s = a[0].s.substr(0, static_cast<std::size_t>(a[1].n));
        return a[0];
      }
      if (id == "DELETED") {
        v.type = 'L';
        v.l = rec_[0] == '*';
        return v;
      }
      if (id == "EMPTY") {
        v.type = 'L';
        v.l = a[0].type == 'D' ? a[0].n == 0 : (a[0].type == 'N' ? a[0].n == 0 : a[0].s.find_first_not_of(' ') == std::string::npos);
        return v;
      }
      if (id == "DTOS") {
        // A date value carries just its day number, so the text comes from the date field that
        // Args read last.
        v.type = 'C';
        v.s = dtos_;
        return v;
      }
      if (id == "STR") {
        char buf[64];
        // Right-aligned: STR(5, 6, 2) gives two blanks and "5.00".
        std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(a[1].n), static_cast<int>(a[2].n), a[0].n);
        v.type = 'C';
        v.s = buf;
        return v;
      }
      // Both branches have been evaluated by now, so an unknown field in the unused one throws
      // too.
      if (id == "IF") return a[0].l ? a[1] : a[2];
      throw std::runtime_error("function " + id);
    }
    const Field* f = t_.Find(id);
    if (!f) throw std::runtime_error("field " + id);
    const std::string raw = rec_.substr(static_cast<std::size_t>(f->offset), static_cast<std::size_t>(f->width));
    switch (f->type) {
      case 'C':
        v.type = 'C';
        // Trailing blanks stay, which keeps the parts of a joined key at fixed widths.
        v.s = raw;
        break;
      case 'N':
        v.type = 'N';
        v.n = raw.find_first_not_of(' ') == std::string::npos ? 0.0 : std::strtod(raw.c_str(), nullptr);
        break;
      case 'D':
        v.type = 'D';
        dtos_ = raw;
        // A blank date must be caught here, as stoi throws on blanks.
        if (raw.find_first_not_of(' ') == std::string::npos) {
          v.n = 0;
        } else {
          v.n = JulianDay(std::stoi(raw.substr(0, 4)), std::stoi(raw.substr(4, 2)), std::stoi(raw.substr(6, 2)));
        }
        break;
      case 'L':
        v.type = 'L';
        v.l = raw == "T" || raw == "t" || raw == "Y" || raw == "y";
        break;
      default:
        throw std::runtime_error("field type");
    }
    return v;
  }

  const Table& t_;
  const std::string& rec_;
  std::string src_;
  std::size_t pos_ = 0;
  std::string dtos_;
};

}  // namespace ixtest
