/*
 * Builds the key-dependent tables of the cipher and runs it over single blocks or whole buffers.
 * The constructor fills m_P and m_S, using EncryptBlock itself to do so, and sets m_keyed last;
 * after that the tables are only read. Encrypt and Decrypt test m_keyed, but the block functions
 * do not.
 */
#include "kernit/security/Blowfish.h"

#include <cstring>
#include <utility>

using namespace blowfish_tables;

namespace {

uint32_t LoadLE(const unsigned char* p)
{
    // Bytes 01 02 03 04 give 0x04030201. The key words in the constructor are built the other way
    // round.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLE(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Runs one block operation over consecutive 8-byte blocks in place; each half
// is a little-endian word.
template <typename BlockOperation>
bool TransformBlocks(void* buffer, unsigned blockCount, BlockOperation operation)
{
    if (!buffer)
        return false;
    auto* block = static_cast<unsigned char*>(buffer);
    for (unsigned n = 0; n < blockCount; ++n, block += CBlowfish::kBlockBytes) {
        uint32_t left = LoadLE(block);
        uint32_t right = LoadLE(block + 4);
        operation(left, right);
        StoreLE(block, left);
        StoreLE(block + 4, right);
    }
    return true;
}

}  // namespace

CBlowfish::CBlowfish(const unsigned char* key, unsigned keyLength)
{
    std::memcpy(m_P, kInitialP, sizeof m_P);
    std::memcpy(m_S, kInitialS, sizeof m_S);
    if (!key || !IsValidKeyLength(keyLength))
        return;

    // The key bytes, most significant first, cycled over the whole P-array.
    unsigned k = 0;
    // The 18 words take 72 bytes, more than the longest key, so every key wraps. A 5-byte key
    // gives bytes 0 1 2 3, then 4 0 1 2.
    for (uint32_t& p : m_P) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = word << 8 | key[k];
            k = (k + 1) % keyLength;
        }
        p ^= word;
    }

    // Each encryption sees the tables as changed so far.
    uint32_t left = 0;
    uint32_t right = 0;
    // left and right carry over from one encryption to the next, on through the S-boxes, so the
    // order of these loops is part of the key schedule.
    for (int i = 0; i < kPWords; i += 2) {
        EncryptBlock(left, right);
        m_P[i] = left;
        m_P[i + 1] = right;
    }
    for (auto& box : m_S) {
        for (int i = 0; i < kSBoxWords; i += 2) {
            EncryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    m_keyed = true;
}

uint32_t CBlowfish::Round(uint32_t x) const
{
    const uint32_t a = m_S[0][x >> 24];
    const uint32_t b = m_S[1][(x >> 16) & 0xFF];
    const uint32_t c = m_S[2][(x >> 8) & 0xFF];
    const uint32_t d = m_S[3][x & 0xFF];
    // Both sums wrap modulo 2^32.
    return (a + b) ^ (c + d);
}

void CBlowfish::EncryptBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= m_P[i];
        r ^= Round(l);
        std::swap(l, r);
    }
    // Undoes the swap of the last round, so the final two words meet the right halves.
    std::swap(l, r);
    right = r ^ m_P[16];
    left = l ^ m_P[17];
}

void CBlowfish::DecryptBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left;
    uint32_t r = right;
    // The same rounds with the P words in reverse, 17 down to 0; Round needs no inverse because
    // its result is only XORed in.
    for (int i = 17; i > 1; --i) {
        l ^= m_P[i];
        r ^= Round(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    right = r ^ m_P[1];
    left = l ^ m_P[0];
}

bool CBlowfish::Encrypt(void* buffer, unsigned blockCount) const
{
    // No state passes between blocks, so a buffer may be split over several calls.
    return m_keyed && TransformBlocks(buffer, blockCount, [this](uint32_t& l, uint32_t& r) { EncryptBlock(l, r); });
}

bool CBlowfish::Decrypt(void* buffer, unsigned blockCount) const
{
    return m_keyed && TransformBlocks(buffer, blockCount, [this](uint32_t& l, uint32_t& r) { DecryptBlock(l, r); });
}
