/*
 * Appends at the end of one vector and reads from an index that moves towards it, so puts and gets
 * can be mixed freely and nothing read is dropped.
 */
#include "tfcl/memory_io.hpp"

#include "tfcl/errors.hpp"
#include "tfcl/exception.hpp"

MemoryIO& MemoryIO::put(unsigned char byte)
{
    m_bytes.push_back(byte);
    return *this;
}

MemoryIO& MemoryIO::get(unsigned char& byte)
{
    if (m_readPos >= m_bytes.size())
        throw Exception(tf::cl::errEndOfData);
    byte = m_bytes[m_readPos++];
    return *this;
}

unsigned char MemoryIO::peek()
{
    if (m_readPos >= m_bytes.size())
        throw Exception(tf::cl::errEndOfData);
    return m_bytes[m_readPos];
}
