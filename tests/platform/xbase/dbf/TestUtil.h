/*
 * Builds small, fully predictable tables for the DBF tests and moves raw bytes between files and
 * strings. Field layout, record contents and memo text all follow from a flag or a record number,
 * so a test can recompute what it expects instead of storing it. Records are filled and read
 * directly in the caller's buffer at the offsets the open table reports. The peer helpers run a
 * Python script through the shell and hand back its text.
 */
#pragma once
// Helpers of the DBF tests: temp directories, the peer reader, small tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xbase/Dbf.h"
#include "tests/support/TempDir.h"

namespace xbtest {

// The tables written by another xBase engine (tests/fixtures/xbase-peer);
// "" when they are not there.
inline std::string PeerDir() {
  for (std::string d : {std::string(KELVO_FIXTURES_DIR) + "/xbase-peer"})
    if (std::filesystem::exists(d + "/german/ADRESSEN.DBF")) return d;
  return "";
}

using TempDir = testsupport::TempDir;

// A file that cannot be opened yields "", the same as an empty one.
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces any old content; the stream's destructor flushes and closes, so the bytes can be read
// back on return.
inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string PeerScript() { return std::string(KELVO_SOURCE_DIR) + "/tests/platform/xbase/dbf/peer_dbf.py"; }

inline bool PeerAvailable() {
  return std::system("/usr/bin/python3 -c 'import dbf, dbfread' >/dev/null 2>&1") == 0;
}

// Runs the peer reader/writer; returns its standard output.
inline std::string RunPeer(const std::string& command, const std::string& file) {
  // The command stays unquoted so it can carry several words; stderr is merged so a Python
  // traceback reaches the test's message.
  std::string cmd = "/usr/bin/python3 '" + PeerScript() + "' " + command + " '" + file + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // This is a wait status, not the bare exit code: exit 1 shows as 256.
  int rc = pclose(p);
  if (rc != 0) out = "peer failed (" + std::to_string(rc) + "): " + out;
  return out;
}

// A final newline adds no empty line: "a\nb\n" gives two entries, "" gives none.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Field value of a record buffer, as stored.
inline std::string FieldText(const xb::Dbf& t, const std::vector<char>& rec, const std::string& name) {
  int i = t.FieldIndex(name);
  if (i < 0) return "<no field " + name + ">";
  const auto& f = t.fields()[static_cast<size_t>(i)];
  return std::string(rec.data() + f.offset, static_cast<size_t>(f.len));
}

inline void PutField(const xb::Dbf& t, std::vector<char>& rec, const std::string& name, const std::string& value,
                     bool rightAlign = false) {
  int i = t.FieldIndex(name);
  // ASSERT_GE returns from the function on failure, which compiles only because it is void.
  ASSERT_GE(i, 0) << name;
  const auto& f = t.fields()[static_cast<size_t>(i)];
  std::string v = value.substr(0, static_cast<size_t>(f.len));
  std::string pad(static_cast<size_t>(f.len) - v.size(), ' ');
  // Padding overwrites the whole field: "7" right-aligned in NR becomes five spaces and 7.
  std::string s = rightAlign ? pad + v : v + pad;
  std::copy(s.begin(), s.end(), rec.begin() + f.offset);
}

inline std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The test table: NR N 6, NAME C 30, DATUM D, OK L, and optionally TEXT M.
inline std::vector<xb::FieldDef> SampleFields(bool memo) {
  std::vector<xb::FieldDef> f = {{"NR", 'N', 6, 0, 0}, {"NAME", 'C', 30, 0, 0}, {"DATUM", 'D', 8, 0, 0},
                                 {"OK", 'L', 1, 0, 0}};
  if (memo) f.push_back({"TEXT", 'M', 10, 0, 0});
  return f;
}

// Record i of the sample table.
inline std::vector<char> SampleRecord(const xb::Dbf& t, std::uint32_t i) {
  std::vector<char> rec(static_cast<size_t>(t.recordLength()));
  t.BlankRecord(rec.data());
  PutField(t, rec, "NR", std::to_string(i), true);
  PutField(t, rec, "NAME", "Name " + std::to_string(i));
  // Months cycle with i: 8 gives 20260915, 9 gives 20261015, 12 gives 20260115.
  PutField(t, rec, "DATUM", "2026" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "15");
  PutField(t, rec, "OK", i % 2 ? "T" : "F");
  return rec;
}

inline std::string SampleMemo(std::uint32_t i) {
  std::string s = "Memo " + std::to_string(i) + ":";
  // Filler runs from 0 to 300 letters, so memo sizes vary; i = 3 gives 150 times 'd'.
  s.append(i % 7 * 50, static_cast<char>('a' + i % 26));
  // The explicit length keeps the leading NUL, which would otherwise end the literal at once.
  if (i % 3 == 0) s += std::string("\0\x01\xff", 3);
  return s;
}

}  // namespace xbtest
