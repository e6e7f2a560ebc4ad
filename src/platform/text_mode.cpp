#include "text_mode.hpp"

#include <cstring>
#include <memory>

bool WriteInTextMode(const char* bytes, size_t length, size_t block_size,
                     const std::function<bool(unsigned char)>& is_lead,
                     const std::function<bool(const char* block, size_t size)>& sink)
{
    // The largest unit that must stay whole: a lead byte and an LF after it.
    if (block_size < 3)
        block_size = 3;
    const std::unique_ptr<char[]> block(new char[block_size]);
    size_t used = 0;
    const auto flush = [&] {
        const bool ok = used == 0 || sink(block.get(), used);
        used = 0;
        return ok;
    };
    size_t i = 0;
    while (i < length) {
        if (!is_lead) {
            // Runs without LF are copied whole; each LF takes two bytes.
            const char* from = bytes + i;
            const void* lf = std::memchr(from, '\n', length - i);
            const size_t run = lf ? static_cast<size_t>(static_cast<const char*>(lf) - from) : length - i;
            const size_t room = block_size - used;
            const size_t take = run < room ? run : room;
            std::memcpy(block.get() + used, from, take);
            used += take;
            i += take;
            if (take == run && lf) {
                if (block_size - used < 2 && !flush())
                    return false;
                block[used++] = '\r';
                block[used++] = '\n';
                ++i;
            }
            if (used == block_size && !flush())
                return false;
            continue;
        }
        // A character is one byte, or a lead byte and the one after it.
        const size_t count = is_lead(static_cast<unsigned char>(bytes[i])) && i + 1 < length ? 2 : 1;
        size_t size = count;
        for (size_t k = 0; k < count; ++k)
            size += bytes[i + k] == '\n';
        if (block_size - used < size && !flush())
            return false;
        for (size_t k = 0; k < count; ++k, ++i) {
            if (bytes[i] == '\n')
                block[used++] = '\r';
            block[used++] = bytes[i];
        }
    }
    return flush();
}
