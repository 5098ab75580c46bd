// The wire decoders on arbitrary bytes. Whatever decodes must encode back to
// exactly the same bytes: the decoders accept only exactly valid datagrams, so
// nothing may be read loosely or dropped on the way.
#include "boardvalues.h"
#include "protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

using namespace qx31proto;

namespace {

// Aborts instead of returning an error, because a crash is what makes the fuzzer report the input
// and keep it.
void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_decoder: %s\n", what);
    std::abort();
}

template <class Decoded>
void checkReencodes(const Decoded &decoded, const std::uint8_t *data, std::size_t size)
{
    std::uint8_t again[MaxDatagramSize];
    std::size_t againSize = 0;
    // Must be if constexpr: the branch not taken names a member that the other datagram type lacks
    // and would not compile.
    if constexpr (std::is_same_v<Decoded, CommandDatagram>)
        againSize = encode(decoded.command, decoded.sequence, again, sizeof again);
    else
        againSize = encode(decoded.message, decoded.sequence, again, sizeof again);
    // The sizes are compared first, so memcmp stays within both buffers.
    if (againSize != size || std::memcmp(again, data, size) != 0)
        fail("a decoded datagram does not encode back to its bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Each input goes through both decoders, whichever accepts it, so that bytes valid in both
    // directions are noticed.
    const std::optional<BoardDatagram> board = decodeBoardMessage(data, size);
    const std::optional<CommandDatagram> command = decodeCommand(data, size);
    if (board && command)
        fail("one datagram decodes in both directions");
    if (board) {
        const int kind = kindOf(board->message);
        const int index = indexOf(board->message);
        if (std::find(std::begin(Board::messageKinds), std::end(Board::messageKinds), kind)
            == std::end(Board::messageKinds))
            fail("kind out of range");
        // Holds for every kind, so a message without a motor must also give an index in this
        // range.
        if (index < 0 || index >= Board::motorCount)
            fail("motor number out of range");
        // Re-encoding would fail for such a datagram too; checking here first names the actual
        // cause.
        if (size > MaxDatagramSize)
            fail("a datagram longer than the largest decodes");
        checkReencodes(*board, data, size);
    }
    if (command)
        checkReencodes(*command, data, size);
    return 0;
}
