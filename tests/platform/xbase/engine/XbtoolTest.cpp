// xbtool: what it prints and how verify reports a damaged index.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "tests/platform/xbase/engine/EngineTestUtil.h"

#ifdef XBTOOL_PATH

namespace {

using xbtest::AddMaterial;
using xbtest::TempDir;

struct ToolRun {
  int code = -1;
  std::string out;
};

ToolRun Xbtool(const std::string& cmd, const std::string& file) {
  ToolRun r;
  const std::string line = std::string("'") + XBTOOL_PATH + "' " + cmd + " '" + file + "' 2>&1";
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(EngineXbtool, StructTagsListAndVerify) {
  TempDir dir;
  const std::string path = dir.File("MAT.DBF");
  xbtest::CreateMaterial(path);
  {
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(path);
    AddMaterial(wa, "001", "4711", "SCHRAUBE", 1.25, true);
    AddMaterial(wa, "002", "0815", "MUTTER");
    wa.Delete();
  }
  ToolRun r = Xbtool("struct", path);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("MATEK      N   9.2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 records"), std::string::npos) << r.out;
  r = Xbtool("tags", path);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("SLANR      key: UPPER(LIEFERANT+MATNR+KZ)  for: .not.deleted().and.INLAGER  unique"),
            std::string::npos)
      << r.out;
  r = Xbtool("list", path);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("      2*|002|0815"), std::string::npos) << r.out;
  r = Xbtool("verify", path);
  EXPECT_EQ(r.code, 0) << r.out;

  // Change a key field behind the engine's back: the index no longer
  // matches the record.
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(8);
    unsigned char h[2];
    f.read(reinterpret_cast<char*>(h), 2);
    const int headerLength = h[0] | (h[1] << 8);
    f.seekp(headerLength + 1 + 3);  // record 1, MATNR
    f.write("9999", 4);
  }
  r = Xbtool("verify", path);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("Tag SNR"), std::string::npos) << r.out;

  EXPECT_EQ(Xbtool("verify", dir.File("FEHLT.DBF")).code, 3);
  EXPECT_EQ(Xbtool("bogus", path).code, 2);
}

// Memo fields of other formats (a 4-byte reference) are listed as their
// bytes; a damaged memo reference is shown as such and the listing goes on.
TEST(EngineXbtool, ListShowsForeignAndDamagedMemoFields) {
  TempDir dir;
  const std::string path = dir.File("F.DBF");
  xb::CreateTable(path, {{"NAME", 'C', 4, 0, 0}, {"FOX", 'C', 4, 0, 0}, {"TEXT", 'M', 10, 0, 0}});
  {
    xb::WorkArea wa(xbtest::SuiteEnv());
    wa.Open(path);
    for (const char* name : {"eins", "zwei"}) {
      wa.Append();
      wa.SetString(0, name);
      wa.SetString(1, "0007");
      wa.SetMemo(2, "Notiz");
      wa.Post();
    }
  }
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(32 + 32 + 11);
    f.put('M');  // FOX becomes a memo field of another format
    f.seekg(8);
    unsigned char h[2];
    f.read(reinterpret_cast<char*>(h), 2);
    const int headerLength = h[0] | (h[1] << 8);
    f.seekp(headerLength + 1 + 4 + 4 + 6);  // record 1, TEXT: block far past the file
    f.write("\xFF\xFF\xFF\x0F", 4);
  }
  const ToolRun r = Xbtool("list", path);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("      1 |eins|0007|<damaged>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("      2 |zwei|0007|<5 bytes>"), std::string::npos) << r.out;
}

}  // namespace

#endif
