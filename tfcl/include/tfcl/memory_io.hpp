#pragma once

#include <cstddef>
#include <vector>

#include "tfcl/export.hpp"
#include "tfcl/io.hpp"

// A byte stream over a buffer in memory: what is put is appended, what is got
// is taken from the front. Usable where a plain or a sequencer stream is
// expected; reading past the end throws tf::cl::errEndOfData.
class TFCL_EXPORT MemoryIO : public SequencerIO {
public:
    MemoryIO() = default;
    explicit MemoryIO(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    MemoryIO& put(unsigned char byte) override;
    MemoryIO& get(unsigned char& byte) override;
    unsigned char peek() override;

    // Everything put so far, including what has been read already.
    const std::vector<unsigned char>& bytes() const noexcept { return m_bytes; }
    std::size_t remaining() const noexcept { return m_bytes.size() - m_readPos; }

private:
    std::vector<unsigned char> m_bytes;
    std::size_t m_readPos = 0;
};
