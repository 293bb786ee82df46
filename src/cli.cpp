#include "cli.hpp"

#include <ostream>

#include "diag.hpp"
#include "lint/output.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::cli {

const std::string_view USAGE =
    "Quorbel Builder - convert HTML into an dErev document (.pdb)\n"
    "\n"
    "USAGE:\n"
    "    quorbel-builder <page.html> [more.html ...] [options]\n"
    "    quorbel-builder <start.html> --follow [--depth N] [options]\n"
    "    quorbel-builder <list.ixl> [options]\n"
    "    quorbel-builder crawl <start.html | list.ixl> [-o pages.ixl] [--depth N] [options]\n"
    "    quorbel-builder check <page.html | list.ixl> [-o folder] [options]\n"
    "    quorbel-builder info <document.pdb>\n"
    "    quorbel-builder init <index.htm> [-o project.ixl] [--name N] [--title T] [--author A]\n"
    "                         [--version V] [--year Y] [--copyright C] [--toc F | --no-toc]\n"
    "                         [--max-records N] [--force]\n"
    "    quorbel-builder dir <folder> [-o file.pdb] [-t title] [--no-toc] [--exclude names]\n"
    "                        [--include-build] [--force] [-q]\n"
    "    quorbel-builder capabilities [index|html|css|ixl|diagnostics|cli|all]\n"
    "                         [--format text|json]\n"
    "\n"
    "OPTIONS:\n"
    "    -o, --output <file.pdb>   Document to write (default: the first input's name with .pdb)\n"
    "    -t, --title <title>       Title of the document (default: the first page's title)\n"
    "    -f, --format <derev|doc>  dErev document (default) or Palm Doc text\n"
    "    -c, --charset <set>       Page charset: auto (default), latin1, cp1252 or utf8\n"
    "        --show-urls           Show the address of each link after its text\n"
    "        --follow              Also convert the local pages reached through links\n"
    "        --depth <N>           How many links deep --follow goes (default: 99)\n"
    "        --exclude <pattern>   Leave out the pages that match (may be repeated)\n"
    "        --external <prefix=doc>\n"
    "                              Links starting with prefix go to the other document doc\n"
    "        --export              Export the names of all pages and anchors\n"
    "        --force               Replace an existing output file\n"
    "        --engine <css|legacy> Conversion engine (default: css, falling back to legacy)\n"
    "    -q, --quiet               Print nothing but errors\n"
    "        --diagnostics <text|json>\n"
    "                              Diagnostics as text on standard error (default) or JSON lines\n"
    "        --no-group            Do not group defects repeated from page to page\n"
    "        --report json         Print the structure of each written document as JSON\n"
    "        --screenshot <png>    Draw a sample session as a PNG picture\n"
    "    -h, --help                Print this help\n"
    "    -V, --version             Print the version\n"
    "\n"
    "Several input files are joined into one document in the given order; links between them\n"
    "become links inside the document.\n"
    "\n"
    "An .ixl list converts each of its documents with its own sources, title, destination,\n"
    "MaximumDepth, Exclude patterns and ExternalDocuments prefixes. crawl writes an .ixl that\n"
    "lists every page found, in reading order, with MaximumDepth 0. check converts like\n"
    "--engine css, in memory, and writes no file: it reports coded diagnostics for each\n"
    "document under its title (a refused document is the error P0001); -o names a folder for\n"
    "the reports; its exit status is 0 without warning or error, 1 with a warning, 2 with an\n"
    "error. init and dir describe themselves with --help.\n"
    "\n"
    "Language models and scripts: run `quorbel-builder capabilities` first (text, or one JSON\n"
    "line per topic with --format json).";

int run(const std::vector<std::string>& raw_args, std::ostream& out, std::ostream& err) {
    for (const std::string& arg : raw_args) {
        if (!quorbel_format::utf8::is_valid(arg)) {
            const std::string argument = quorbel_format::utf8::lossy(arg);
            err << diag::render_message("error", "command-line argument is not valid UTF-8",
                                        {{"argument", argument},
                                         {"fix", "rename the file or folder so that its name is valid UTF-8"}})
                << '\n';
            return 1;
        }
    }
    if (raw_args.empty()) {
        out << USAGE << '\n';
        return 0;
    }
    // The commands are not built yet: every other command line is refused, never a silent
    // success. The refusal names the first argument (kept on its line).
    const bool check = raw_args.front() == "check";
    const std::string message = check ? std::string("the check command is not available in this build")
                                      : "the command line starting with '" + lint::one_line(raw_args.front()) +
                                            "' is not available in this build";
    err << diag::render_message("error", message, {{"fix", "run quorbel-builder without arguments to see the usage"}})
        << '\n';
    return check ? 2 : 1;
}

}  // namespace quorbel::cli
