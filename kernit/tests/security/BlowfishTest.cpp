#include "kernit/security/Blowfish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace blowfish_tables;

namespace {

// Exposes the keyed P-array.
class InspectableBlowfish : public CBlowfish {
public:
    using CBlowfish::CBlowfish;
    uint32_t P(int i) const { return m_P[i]; }
};

CBlowfish Keyed(const std::string& key)
{
    return CBlowfish(reinterpret_cast<const unsigned char*>(key.data()), unsigned(key.size()));
}

uint64_t PowMod(uint64_t base, uint64_t exp, uint64_t mod)
{
    uint64_t result = 1 % mod;
    base %= mod;
    while (exp) {
        if (exp & 1)
            result = result * base % mod;
        base = base * base % mod;
        exp >>= 1;
    }
    return result;
}

// Fractional part of the sum over k of 16^(n-k) / (8k + j).
long double Series(int j, int n)
{
    long double sum = 0;
    for (int k = 0; k <= n; ++k) {
        const uint64_t divisor = uint64_t(8 * k + j);
        sum += static_cast<long double>(PowMod(16, uint64_t(n - k), divisor)) / divisor;
        sum -= std::floor(sum);
    }
    for (int k = n + 1;; ++k) {
        const long double term = std::pow(16.0L, n - k) / (8 * k + j);
        if (term < 1e-22L)
            break;
        sum += term;
    }
    return sum - std::floor(sum);
}

// The eight hexadecimal digits of pi that start at digit 8 * word after the
// point, by Bailey-Borwein-Plouffe digit extraction: a way to get them that
// shares nothing with how the tables were made.
uint32_t PiWord(int word)
{
    const int n = 8 * word;
    long double x = 4 * Series(1, n) - 2 * Series(4, n) - Series(5, n) - Series(6, n);
    x -= std::floor(x);
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i) {
        x *= 16;
        const int digit = int(x);
        out = out << 4 | uint32_t(digit);
        x -= digit;
    }
    return out;
}

}  // namespace

TEST(BlowfishTables, AreTheHexDigitsOfPi)
{
    for (int i = 0; i < kPWords; ++i)
        EXPECT_EQ(kInitialP[i], PiWord(i)) << "P[" << i << "]";
    // A spread over all four S-boxes, the last word included.
    std::vector<int> sample;
    for (int i = 0; i < kSBoxes * kSBoxWords; i += 13)
        sample.push_back(i);
    sample.push_back(kSBoxes * kSBoxWords - 1);
    for (int i : sample)
        EXPECT_EQ(kInitialS[i / kSBoxWords][i % kSBoxWords], PiWord(kPWords + i)) << "S word " << i;
}

// The first encryption of the key schedule, checked by hand. Key "abcd" gives
// the key word 0x61626364 for every P entry, so P[0] = 0x243F6A88 ^ 0x61626364
// = 0x455D09EC. Starting from L = R = 0 with the untouched pi S-boxes:
//   round 0: L ^= P[0] -> 455D09EC; bytes a=45 b=5D c=09 d=EC
//            S0[45] + S1[5D] = D396ACC5 + 2A65C451 = FDFC7116
//            S2[09] + S3[EC] = 3320F46A + BA38209C = ED591506
//            F = FDFC7116 ^ ED591506 = 10A56410; R = 0 ^ F = 10A56410; swap.
//   round 1: L = 10A56410 ^ P[1] (E4C16BB7) = F4640FA7
//            S0[F4] + S1[64] = 08BA6FB5 + 043556F1 = 0CEFC6A6
//            S2[0F] + S3[A7] = BF8B8840 + E0B12B4F = A03CB38F
//            F = 0CEFC6A6 ^ A03CB38F = ACD37529; R = 455D09EC ^ F = E98E7CC5.
// Rounds 2..15 go the same way (L after its P: 9BF5958F 9923636D E60D3658
// 992D570D EAD66B5F F93773DC 978E3A74 688A1069 C52FFE15 0A8A9F5E 190AB5C4
// 7BB95ABA E5FC96B7 492D27B5) and leave, after the undoing swap, L = 492D27B5
// and R = 593F42C3. Then R ^ P[16] = 593F42C3 ^ F374B6BD = AA4BF47E and
// L ^ P[17] = 492D27B5 ^ E81B987F = A136BFCA: the schedule stores this pair
// as the new P[0], P[1].
// The published round function would give a different pair here.
TEST(Blowfish, FirstScheduleBlockMatchesTheHandCheck)
{
    const std::string key = "abcd";
    const InspectableBlowfish cipher(reinterpret_cast<const unsigned char*>(key.data()), 4);
    ASSERT_TRUE(cipher.IsKeyed());
    EXPECT_EQ(cipher.P(0), 0xA136BFCAu);
    EXPECT_EQ(cipher.P(1), 0xAA4BF47Eu);
}

// Computed from the definition by an independent implementation (the same
// program gives the published vectors when given the published round function
// and byte order).
TEST(Blowfish, KnownAnswers)
{
    struct Case {
        const char* key;
        uint32_t left, right, outLeft, outRight;
    };
    const Case cases[] = {
        {"abcd", 0, 0, 0x79BBF5BA, 0xFB1BE617},
        {"abcd", 0x03020100, 0x07060504, 0x5CA3DAED, 0xCAEF93A9},
        {"abcde", 0, 0, 0x0D7991B3, 0x396DD78C},
        {"abcde", 0x03020100, 0x07060504, 0x4C5E524B, 0x5AA404A8},
        {"QORVUMBEDKAYWFHJZTCQIN", 0, 0, 0x19EEC09B, 0x803FB422},
        {"QORVUMBEDKAYWFHJZTCQIN", 0x03020100, 0x07060504, 0x23DFF8F6, 0x788E0769},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 0, 0, 0x707DF7F7, 0xDAF3E286},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 0x03020100, 0x07060504, 0x183FE8FB,
         0x26B2D731},
    };
    for (const Case& c : cases) {
        const CBlowfish cipher = Keyed(c.key);
        uint32_t left = c.left, right = c.right;
        cipher.EncryptBlock(left, right);
        EXPECT_EQ(left, c.outLeft) << c.key;
        EXPECT_EQ(right, c.outRight) << c.key;
        cipher.DecryptBlock(left, right);
        EXPECT_EQ(left, c.left) << c.key;
        EXPECT_EQ(right, c.right) << c.key;
    }
}

TEST(Blowfish, BuffersAreLittleEndianHalvesInPlace)
{
    const CBlowfish cipher = Keyed("abcd");
    uint8_t buffer[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(cipher.Encrypt(buffer, 2));
    const uint8_t expected[8] = {0xED, 0xDA, 0xA3, 0x5C, 0xA9, 0x93, 0xEF, 0xCA};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 8));
    EXPECT_EQ(0, std::memcmp(buffer + 8, expected, 8)) << "each block on its own";
    ASSERT_TRUE(cipher.Decrypt(buffer, 2));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(buffer[i], i % 8);
}

TEST(Blowfish, KeysOutsideFourToFiftySixBytesLeaveItUnkeyed)
{
    const std::string longKey(57, 'k');
    const struct {
        const unsigned char* key;
        unsigned length;
    } refused[] = {
        {nullptr, 8},
        {reinterpret_cast<const unsigned char*>("abc"), 3},
        {reinterpret_cast<const unsigned char*>(longKey.data()), 57},
    };
    for (const auto& r : refused) {
        const CBlowfish cipher(r.key, r.length);
        EXPECT_FALSE(cipher.IsKeyed()) << r.length;
        uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_FALSE(cipher.Encrypt(block, 1));
        EXPECT_FALSE(cipher.Decrypt(block, 1));
        EXPECT_EQ(block[0], 1);
        EXPECT_EQ(block[7], 8);
    }
    EXPECT_TRUE(Keyed(std::string(56, 'k')).IsKeyed());
    EXPECT_FALSE(Keyed("abcd").Encrypt(nullptr, 1));
}
