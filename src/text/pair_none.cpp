// Where no vector path is built, ReplaceAll searches with memchr alone.

#include "pair_paths.hpp"

namespace replace_all {

const PairPath* Sse2PairPath() { return nullptr; }
const PairPath* Avx2PairPath() { return nullptr; }

} // namespace replace_all
