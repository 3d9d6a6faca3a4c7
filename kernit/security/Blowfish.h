#pragma once

#include "kernit/security/BlowfishTables.h"

#include <cstddef>
#include <cstdint>

// The block cipher of encrypted backup documents and the remote-user file.
// It has the tables, structure and key schedule of Blowfish, but its round
// function is F(x) = (S0[a] + S1[b]) XOR (S2[c] + S3[d]); a block's halves are
// read little-endian. Files written by the panel are readable only with
// exactly this form.
//
// A key outside 4..56 bytes leaves the object unkeyed (IsKeyed() false) and
// every buffer operation refuses; nothing is thrown.
class CBlowfish {
public:
    static constexpr unsigned kMinKeyBytes = 4;
    static constexpr unsigned kMaxKeyBytes = 56;
    static constexpr size_t kBlockBytes = 8;

    CBlowfish(const unsigned char* key, unsigned keyLength);

    static bool IsValidKeyLength(size_t keyLength)
    {
        return keyLength >= kMinKeyBytes && keyLength <= kMaxKeyBytes;
    }
    bool IsKeyed() const { return m_keyed; }

    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    // That many consecutive 8-byte blocks, in place. False (nothing touched)
    // for a null buffer or an unkeyed cipher.
    bool Encrypt(void* buffer, unsigned blockCount) const;
    bool Decrypt(void* buffer, unsigned blockCount) const;

protected:
    uint32_t Round(uint32_t x) const;

    uint32_t m_P[blowfish_tables::kPWords];
    uint32_t m_S[blowfish_tables::kSBoxes][blowfish_tables::kSBoxWords];
    bool m_keyed = false;
};
