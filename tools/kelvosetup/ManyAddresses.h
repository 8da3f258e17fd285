#pragma once
// A large address table for measuring the address form and for end-to-end
// runs: COUNT further addresses appended through the engine after the
// sample firm's, written row by row. The same seed gives the same bytes.
//
// Generated address I has the number "A" followed by four characters of
// 0-9A-Z (I in base 36; the letter goes on past "A" beyond 1,679,616), so
// the sample firm's numbers 10001... stay free; firm names, names,
// streets and places are drawn from Bavarian lists, the search term is the
// surname with the number's last four characters (so that every search term
// is unique), the full text finds the names and places by word.
#include <cstdint>
#include <string>

namespace xb {
class WorkArea;
}

namespace kelvosetup {

// Appends COUNT generated addresses to the open ADRESSEN work area.
void AppendManyAddresses(xb::WorkArea& area, std::uint32_t count, std::uint64_t seed);

// What AppendManyAddresses writes for address I (0-based), for tests and
// benchmarks that look them up.
std::string ManyAddressNumber(std::uint32_t i);
std::string ManyAddressSearchTerm(std::uint32_t i, std::uint64_t seed);
std::string ManyAddressFirm(std::uint32_t i, std::uint64_t seed);
std::string ManyAddressPlace(std::uint32_t i, std::uint64_t seed);

}  // namespace kelvosetup
