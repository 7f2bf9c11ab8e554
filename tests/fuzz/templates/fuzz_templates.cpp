// The template rewriter on arbitrary templates. The first byte picks the kind of file (httpd.conf,
// my.ini, php.ini, an additional file) and a set of run-time values, some of which hold
// placeholders, backslashes and '%' themselves (a host name or folder comes from the settings);
// the rest is the template, rewritten from one memory stream into another.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/templates.h"
#include "fuzz_support.h"

namespace {

const TemplateKind kKinds[] = {TemplateKind::HttpdConf, TemplateKind::MyIni, TemplateKind::PhpIni,
                               TemplateKind::AdditionalFile};

TemplateValues ValueSet(unsigned which) {
    switch (which % 3) {
        case 0: return {"/media/stick/", "/tmp/tarnel-1/", "/tmp/tarnel-1/encdb/dbdir/", "/media/stick/htdocs",
                        "site.test", 7452, 3306, "127.0.0.1"};
        case 1: return {"C:\\stick\\", "C:\\Temp\\t\\", "C:\\stick\\db\\", "C:\\stick\\htdocs", "%TARNL:PORT%", 80,
                        0, "%TARNL:MYSQLIP%"};
        default: return {"%TARNL:BASEDIR%", "%", "%TARNL:", "%TARNL:DOCROOT%%TARNL:DOCROOT%", "%TARNL:HOST%", -1,
                         65535, "\\\\"};
    }
}

std::size_t Count(const std::string& text, char c) {
    std::size_t n = 0;
    for (const char x : text) n += x == c;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const TemplateKind kind = kKinds[data[0] % 4];
    const TemplateValues values = ValueSet(data[0] / 4u);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    char* written = nullptr;
    std::size_t writtenSize = 0;
    std::FILE* out = open_memstream(&written, &writtenSize);
    if (!in || !out) fuzz::Fail("cannot open the memory streams");
    FUZZ_CHECK(RewriteLines(in, out, kind, values));
    std::fclose(in);
    std::fclose(out);
    const std::string result(written, writtenSize);
    std::free(written);

    // The values hold no line ends: the lines stay the lines of the template, in number and
    // order, and text without a '%' passes unchanged.
    FUZZ_CHECK(Count(result, '\n') == Count(text, '\n'));
    if (text.find('%') == std::string::npos) FUZZ_CHECK(result == text);
    return 0;
}
