// Writes the archive target's seed corpus: small plain zips made with the tests' zip writer
// (the target encrypts each input itself). Usage: make_archive_seeds <corpus folder>
// zip64_listing_too_many.zip beside them is made by hand: an empty directory whose zip64 end
// record lists 2^40 entries.
#include <cstdio>
#include <string>
#include <vector>

#include "support/zip_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
    } seeds[] = {
        {"database", {{"dbdir/", ""}, {"dbdir/mysql/user.frm", "users table"}, {"dbdir/site/page.MYD", std::string(300, 'p')}}},
        {"stored", {{"dbdir/a.txt", "stored, not deflated", false, false}, {"dbdir/b.txt", "", false, false}}},
        {"escapes", {{"../outside", "x"}, {"/absolute", "x"}, {"dbdir\\..\\..\\x", "x"}, {"C:drive", "x"}, {"dbdir/./ok", "ok"}}},
        {"link", {{"dbdir/link", "/etc/passwd", true}, {"dbdir/after", "after the link"}}},
        {"empty", {}},
        {"deep", {{"a/b/c/d/e/f/g/h/file", "deep"}, {"a/b/", ""}, {"a//b///c/../x", "dots"}}},
    };
    for (const auto& seed : seeds)
        if (!WriteZip(folder + seed.name + ".zip", seed.entries)) {
            std::fprintf(stderr, "cannot write %s\n", seed.name);
            return 1;
        }
    return 0;
}
