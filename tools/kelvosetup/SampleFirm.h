#pragma once
// The rows of a sample firm: a heating, plumbing and electrical business in
// Upper Bavaria with its customers and suppliers, catalogues, Jumbos,
// standard phrases, projects and documents from the years of the change
// from DM to EUR. Everything follows from the seed: the same seed gives the
// same bytes.
//
// The model is built whole in the constructor, so that the tables agree
// with one another (a Jumbo's positions name existing materials, an
// invoice its customer, the customer his turnover); Rows() hands out the
// rows of one table in record order.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvosetup {

// A small deterministic generator (splitmix64): the standard library's
// distributions differ between implementations, this does not.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // Uniform in [lo, hi].
  int Int(int lo, int hi);
  // True with the given percentage.
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[static_cast<std::size_t>(Int(0, static_cast<int>(N) - 1))];
  }

 private:
  std::uint64_t state_;
};

struct Date {
  int y = 0, m = 0, d = 0;  // y = 0: an empty date
};
// A memo's bytes as stored.
struct Memo {
  std::string bytes;
};
// Text (UTF-8, stored in Windows-1252), number, date, logical, memo.
using Value = std::variant<std::string, double, Date, bool, Memo>;

struct Row {
  std::vector<std::pair<const char*, Value>> fields;
  bool deleted = false;  // marked deleted once the table is indexed
  Row& operator()(const char* field, Value v) {
    fields.emplace_back(field, std::move(v));
    return *this;
  }
};
using Rows = std::vector<Row>;

// One document's position table: its file name (without ".DBF") and rows.
struct PositionTable {
  std::string name;
  Rows rows;
};

class SampleFirm {
 public:
  explicit SampleFirm(std::uint64_t seed);

  // The rows of the registry table NAME ("ADRESSEN"); none for a table the
  // firm keeps empty.
  const Rows& RowsOf(std::string_view table) const;
  const std::vector<PositionTable>& PositionTables() const { return positions_; }

 private:
  void MakeTrades();
  void MakeAddresses();
  void MakeSuppliers();
  void MakeMaterials();
  void MakeServices();
  void MakeJumbos();
  void MakeStock();
  void MakePhrases();
  void MakeAccounts();
  void MakeDocuments();
  void MakeOrderList();

  Rng rng_;
  std::map<std::string, Rows, std::less<>> tables_;
  std::vector<PositionTable> positions_;

  // What the later tables refer to.
  struct Customer {
    std::string nr, name, street, ort;
    std::size_t row;
  };
  std::vector<Customer> customers_;
  struct Supplier {
    std::string nr, adrNr, name;
  };
  std::vector<Supplier> suppliers_;
  struct Item {  // a material or a service
    std::string group, nr, such, text, me;
    double ek, vk1, vk2, vk3, zeit, lohnEk, lohn1, lohn2, lohn3, gerEk, gerVk;
    bool inLager;
  };
  std::vector<Item> materials_, services_;
  std::vector<std::string> trades_;
};

// The long-text document of the text control (TXD) for PARAGRAPHS; the
// first is bold when TITLE is set.
std::string LongText(const std::vector<std::string>& paragraphs, bool title);

}  // namespace kelvosetup
