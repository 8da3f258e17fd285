#pragma once
// A large material catalogue for measuring the material form at the size
// of supplier catalogues: COUNT further materials appended through the
// engine after the sample firm's, written row by row (nothing of the
// catalogue is held in memory). The same seed gives the same bytes.
//
// The materials come from the sample firm's suppliers in turn, with numbers
// "G" and seven digits (unique per supplier), short texts of craft words,
// sizes and qualities (the full text finds them by word), search terms from
// the first word, and DM prices with their EUR twins.
#include <cstdint>
#include <string>
#include <vector>

namespace xb {
class WorkArea;
}

namespace kelvosetup {

// The supplier numbers of the sample firm, in order.
std::vector<std::string> SampleSuppliers();

// Appends COUNT generated materials to the open MATERIAL work area.
void AppendManyMaterials(xb::WorkArea& area, std::uint32_t count, std::uint64_t seed);

// The short text and the supplier / number of generated material I (0-based),
// as AppendManyMaterials writes it (for tests and benchmarks that look them up).
std::string ManyMaterialText(std::uint32_t i, std::uint64_t seed);
std::string ManyMaterialSupplier(std::uint32_t i);
std::string ManyMaterialNumber(std::uint32_t i);

}  // namespace kelvosetup
