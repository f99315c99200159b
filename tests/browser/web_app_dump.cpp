// Writes the web app's three files into a folder, with the build-stamp
// placeholders filled as the server fills them, and a table of their routes,
// content types and no-store marks, for the browser test's stand-in server.
//
// Usage: web_app_dump FOLDER STAMP
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "remote/web_app.h"

namespace {

std::string Filled(std::string_view text, std::string_view placeholder, const std::string& stamp) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(placeholder, from)) != std::string_view::npos; from = at + placeholder.size()) {
        out.append(text.substr(from, at - from));
        out.append(stamp);
    }
    out.append(text.substr(from));
    return out;
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER STAMP\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::string stamp = argv[2];
    struct Out {
        const char* route;
        const char* file;
    };
    const Out outs[] = {{"/", "page.html"}, {"/manifest.webmanifest", "manifest.webmanifest"}, {"/sw.js", "sw.js"}};
    std::string table;
    for (const Out& o : outs) {
        const WebAppFile* f = FindWebAppFile(o.route);
        if (!f) {
            std::fprintf(stderr, "no file for %s\n", o.route);
            return 1;
        }
        std::string body = Filled(f->body, kWebAppPageStampPlaceholder, stamp);
        body = Filled(body, kWebAppWorkerStampPlaceholder, stamp);
        if (!Write(dir + "/" + o.file, body)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), o.file);
            return 1;
        }
        table += std::string(f->route) + "\t" + std::string(f->contentType) + "\t" + (f->noStore ? "1" : "0") + "\t" +
                 o.file + "\n";
    }
    return Write(dir + "/routes.tsv", table) ? 0 : 1;
}
