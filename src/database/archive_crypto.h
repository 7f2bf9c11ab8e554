#pragma once
// The encrypted database archive's cipher: a 16-byte initial counter block, then the zip archive
// encrypted byte for byte with AES-256 in counter mode. The key is the SHA-256 digest of the
// password; the counter block is a 128-bit number stored little-endian (byte 0 is the least
// significant) and the first key-stream block is the encryption of the initial block itself.
// There is no padding, no length field and no authentication: a wrong password gives bytes that
// are simply not a zip archive.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::size_t kArchiveCounterBlockSize = 16;
using CounterBlock = std::array<std::uint8_t, kArchiveCounterBlockSize>;

// Registers the library's ciphers, the SHA-256 hash and its random generators. -1 when the hash
// or a generator cannot be registered, 1 otherwise.
int RegisterCryptoAlgorithms();

// Decrypts the archive at source into the plain zip at target (created or emptied), in blocks of
// 512 bytes. False when a file cannot be opened, the source is shorter than a counter block, or
// the cipher fails; target may then hold part of the zip.
bool DecryptArchive(const std::string& password, const std::string& source, const std::string& target);

// The key stream of one archive at any offset of its payload (the bytes after the counter block),
// so that parts of the archive can be read, or written, in any order and on several threads at
// once. Encrypting and decrypting are the same operation.
class ArchiveCipher {
public:
    // nullopt when the cipher or the hash is not available.
    static std::optional<ArchiveCipher> Create(const std::string& password, const CounterBlock& initialCounter);

    // XORs the key stream for payload bytes [offset, offset + size) into data.
    void Apply(std::uint64_t offset, std::uint8_t* data, std::size_t size) const;

    ArchiveCipher(const ArchiveCipher&);
    ArchiveCipher& operator=(const ArchiveCipher&);
    ~ArchiveCipher();

private:
    ArchiveCipher();
    struct Key;
    Key* key_;
    CounterBlock initialCounter_{};
};

// The counter block for payload block number `block`: the initial block plus that number, with
// the carry running from byte 0 upwards and wrapping after byte 15.
CounterBlock CounterBlockAt(const CounterBlock& initialCounter, std::uint64_t block);
