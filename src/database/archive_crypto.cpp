/*
 * Decrypts database archives with libtomcrypt in two ways: DecryptArchive streams a whole archive
 * into a plain file, and ArchiveCipher produces the key stream for any payload offset so that
 * callers can decrypt parts in any order. Both paths register the algorithms first, take the key
 * from PasswordKey and use AES with a little-endian counter. Apply gets its first counter from
 * CounterBlockAt and then steps it in the same way as the library's counter mode, so both paths
 * decrypt the same bytes identically.
 */
#include "database/archive_crypto.h"

#include <tomcrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/filesystem.h"

namespace {

// DecryptArchive reads and writes the payload in chunks of this many bytes; counter mode needs no
// block alignment, so the last chunk may be shorter.
constexpr std::size_t kDecryptBlock = 512;
constexpr std::size_t kKeySize = 32;

// Results of register_cipher are not checked, so a missing cipher shows up only later, when
// find_cipher("aes") returns a negative index and the caller gives up.
int RegisterCiphers() {
    const ltc_cipher_descriptor* const ciphers[] = {
        &aes_desc,    &blowfish_desc,   &xtea_desc,        &rc5_desc,      &rc6_desc,
        &saferp_desc, &twofish_desc,    &safer_k64_desc,   &safer_sk64_desc, &safer_k128_desc,
        &safer_sk128_desc, &rc2_desc,   &des_desc,         &des3_desc,     &cast5_desc,
        &noekeon_desc, &skipjack_desc,  &khazad_desc,      &anubis_desc};
    for (const auto* cipher : ciphers) register_cipher(cipher);
    return 1;
}

// The SHA-256 digest of the password's bytes.
bool PasswordKey(const std::string& password, unsigned char (&key)[kKeySize]) {
    // This lookup fails unless RegisterCryptoAlgorithms has registered SHA-256 first, and the key
    // is then refused.
    const int hash = find_hash("sha256");
    if (hash < 0) return false;
    // The buffer is larger than any digest; length goes in as its capacity and comes back as the
    // digest size, which must cover the 32 key bytes.
    unsigned char digest[128];
    unsigned long length = sizeof digest;
    if (hash_memory(hash, reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest, &length) !=
            CRYPT_OK ||
        length < kKeySize)
        return false;
    std::memcpy(key, digest, kKeySize);
    return true;
}

}  // namespace

// Both DecryptArchive and ArchiveCipher::Create call this on every use, so it runs before any
// find_cipher or find_hash lookup.
int RegisterCryptoAlgorithms() {
    RegisterCiphers();
    if (register_hash(&sha256_desc) < 0) return -1;
    if (register_prng(&yarrow_desc) < 0) return -1;
    if (register_prng(&sprng_desc) < 0) return -1;
    return 1;
}

bool DecryptArchive(const std::string& password, const std::string& source, const std::string& target) {
    if (RegisterCryptoAlgorithms() < 0) return false;
    platform::UniqueFile in = platform::OpenFile(source, "rb");
    platform::UniqueFile out = in ? platform::OpenFile(target, "wb") : nullptr;
    if (!in || !out) return false;
    const int cipher = find_cipher("aes");
    if (cipher < 0 || find_hash("sha256") < 0) return false;
    int keySize = kKeySize;
    // keysize rounds the requested size down to one the cipher supports, so anything other than 32
    // means AES-256 is not available.
    if (cipher_descriptor[cipher].keysize(&keySize) != CRYPT_OK || keySize != static_cast<int>(kKeySize)) return false;
    unsigned char key[kKeySize];
    if (!PasswordKey(password, key)) return false;
    unsigned char counter[kArchiveCounterBlockSize];
    // The first 16 bytes are the initial counter. A shorter source fails here, after target has
    // already been created empty.
    if (std::fread(counter, 1, sizeof counter, in.get()) != sizeof counter) return false;
    symmetric_CTR ctr;
    // With a little-endian counter, the library's first pad is the encryption of this block
    // itself, which is also what Apply assumes for payload block 0.
    if (ctr_start(cipher, counter, key, kKeySize, 0, CTR_COUNTER_LITTLE_ENDIAN, &ctr) != CRYPT_OK) return false;
    unsigned char buffer[kDecryptBlock];
    bool complete = true;
    // Stops after the first short read. A 1040-byte payload takes reads of 512, 512 and 16 bytes;
    // a 1024-byte payload ends with a read of 0 bytes, which decrypts and writes nothing.
    for (;;) {
        const std::size_t read = std::fread(buffer, 1, sizeof buffer, in.get());
        if (ctr_decrypt(buffer, buffer, read, &ctr) != CRYPT_OK ||
            std::fwrite(buffer, 1, read, out.get()) != read) {
            complete = false;
            break;
        }
        if (read < sizeof buffer) {
            // A short read means either end of file or an error, and ferror tells them apart.
            complete = !std::ferror(in.get());
            break;
        }
    }
    ctr_done(&ctr);
    zeromem(key, sizeof key);
    // A write the disk refused shows at the latest when the buffers go out.
    return std::fclose(out.release()) == 0 && complete;
}

// Adds block to the counter byte by byte from byte 0, with a carry. Example: byte 0 = 0xFF plus
// block 1 gives byte 0 = 0x00 and a carry of 1 into byte 1. Bytes 8 to 15 receive only carries,
// and a carry out of byte 15 is dropped.
CounterBlock CounterBlockAt(const CounterBlock& initialCounter, std::uint64_t block) {
    CounterBlock result = initialCounter;
    unsigned carry = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const unsigned addend = i < 8 ? static_cast<unsigned>((block >> (8 * i)) & 0xFF) : 0;
        const unsigned sum = result[i] + addend + carry;
        result[i] = static_cast<std::uint8_t>(sum & 0xFF);
        carry = sum >> 8;
    }
    return result;
}

// The cipher index stays -1 until Create finds AES; schedule holds the expanded AES key used by
// Apply.
struct ArchiveCipher::Key {
    int cipher = -1;
    symmetric_key schedule{};
};

ArchiveCipher::ArchiveCipher() : key_(new Key) {}
// Copies the key schedule into a new Key, so each ArchiveCipher owns its own. No move constructor
// is declared, so std::optional moves go through this copy too.
ArchiveCipher::ArchiveCipher(const ArchiveCipher& other) : key_(new Key(*other.key_)), initialCounter_(other.initialCounter_) {}
ArchiveCipher& ArchiveCipher::operator=(const ArchiveCipher& other) {
    if (this != &other) {
        *key_ = *other.key_;
        initialCounter_ = other.initialCounter_;
    }
    return *this;
}
// The schedule is zeroed before it is freed, so the expanded key does not stay in released memory.
ArchiveCipher::~ArchiveCipher() {
    zeromem(&key_->schedule, sizeof key_->schedule);
    delete key_;
}

std::optional<ArchiveCipher> ArchiveCipher::Create(const std::string& password, const CounterBlock& initialCounter) {
    if (RegisterCryptoAlgorithms() < 0) return std::nullopt;
    ArchiveCipher cipher;
    cipher.key_->cipher = find_cipher("aes");
    unsigned char key[kKeySize];
    // The raw key is zeroed right after the schedule is built, whether or not setup succeeded;
    // only the schedule is kept.
    if (cipher.key_->cipher < 0 || !PasswordKey(password, key)) return std::nullopt;
    const bool scheduled =
        cipher_descriptor[cipher.key_->cipher].setup(key, kKeySize, 0, &cipher.key_->schedule) == CRYPT_OK;
    zeromem(key, sizeof key);
    if (!scheduled) return std::nullopt;
    cipher.initialCounter_ = initialCounter;
    return cipher;
}

// The key stream is made a batch of blocks at a time: the counter blocks side by side, encrypted
// in place, then XORed into the data.
void ArchiveCipher::Apply(std::uint64_t offset, std::uint8_t* data, std::size_t size) const {
    constexpr std::size_t kBatchBlocks = 256;
    alignas(16) std::uint8_t stream[kBatchBlocks * kArchiveCounterBlockSize];
    const auto& cipher = cipher_descriptor[key_->cipher];
    // Example: offset 40 lies in block 2 at skip 8, so the first 8 key-stream bytes of that block
    // are dropped.
    std::uint64_t block = offset / kArchiveCounterBlockSize;
    std::size_t skip = offset % kArchiveCounterBlockSize;
    while (size > 0) {
        // This is the number of blocks that cover skip + size bytes. Offset 40 and size 30 give (8
        // + 30 + 15) / 16 = 3 blocks.
        const std::size_t wanted = (skip + size + kArchiveCounterBlockSize - 1) / kArchiveCounterBlockSize;
        // A batch holds at most 256 blocks (4096 bytes); longer ranges loop, and the next batch
        // starts its counter from block.
        const std::size_t blocks = std::min(wanted, kBatchBlocks);
        CounterBlock counter = CounterBlockAt(initialCounter_, block);
        for (std::size_t i = 0; i < blocks; ++i) {
            cipher.ecb_encrypt(counter.data(), stream + i * kArchiveCounterBlockSize, &key_->schedule);
            // Increments the counter as a little-endian number, carrying into higher bytes and
            // wrapping after byte 15, just as CounterBlockAt does.
            for (std::size_t b = 0; b < counter.size() && ++counter[b] == 0; ++b) {
            }
        }
        // In the first batch the leading skip bytes belong to data before offset. In the example,
        // min(30, 48 - 8) = 30 bytes are XORed.
        const std::size_t bytes = std::min(size, blocks * kArchiveCounterBlockSize - skip);
        const std::uint8_t* keyStream = stream + skip;
        for (std::size_t i = 0; i < bytes; ++i) data[i] ^= keyStream[i];
        data += bytes;
        size -= bytes;
        block += blocks;
        // Only the first batch can start partway through a block; every later batch is
        // block-aligned.
        skip = 0;
    }
}
