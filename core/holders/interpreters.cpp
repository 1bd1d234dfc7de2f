// The interpreters' option syntax as their manuals give it, reduced to what decides where the
// script is: which options carry the program itself, which take a value, which run what follows.
#include "interpreters.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace Interpreters {
namespace {

// How a family of interpreters reads its options. Short options may be combined ("-uc"); an
// option with a value takes the rest of its argument or, when nothing is left, the next one.
struct Syntax {
    const char *inlineCode = "";     // the value is the program (python -c, perl -e): no script
    const char *standardInput = "";  // the program comes from standard input (bash -s)
    const char *runs = "";           // the value is what runs (python -m module, php -f script)
    const char *values = "";         // other options with a value
    const char *attachedValues = ""; // options whose value can only be attached (perl -MFoo)
    std::initializer_list<const char *> longInlineCode = {};
    std::initializer_list<const char *> longValues = {}; // "--name value" or "--name=value"
    bool combines = true;            // false: options are whole words ("-encoding")
    bool plusOptions = false;        // shells: "+o posix" undoes "-o posix"
};

const Syntax python{.inlineCode = "c", .runs = "m", .values = "QWX", .longValues = {"--check-hash-based-pycs"}};
const Syntax shell{.inlineCode = "c", .standardInput = "s", .values = "oO",
                   .longValues = {"--init-file", "--rcfile"}, .plusOptions = true};
const Syntax fish{.inlineCode = "c", .values = "Cdfop", .longInlineCode = {"--command"},
                  .longValues = {"--debug", "--debug-output", "--features", "--init-command", "--profile",
                                 "--profile-startup"}};
const Syntax perl{.inlineCode = "eE", .values = "I", .attachedValues = "0CdDilmMVx"};
const Syntax ruby{.inlineCode = "e", .values = "CEIr", .attachedValues = "0FKTWx",
                  .longValues = {"--disable", "--dump", "--enable", "--encoding", "--external-encoding",
                                 "--internal-encoding"}};
const Syntax node{.inlineCode = "ep", .values = "Cr", .longInlineCode = {"--eval", "--print"},
                  .longValues = {"--conditions", "--env-file", "--experimental-loader", "--icu-data-dir",
                                 "--import", "--input-type", "--inspect-port", "--loader", "--openssl-config",
                                 "--redirect-warnings", "--require", "--title"}};
const Syntax php{.inlineCode = "BERr", .runs = "Ff", .values = "cdStz"};
// lua runs -e's code and then the script, so -e is only an option with a value there.
const Syntax lua{.values = "ejl", .attachedValues = "O"};
const Syntax tcl{.longValues = {"-colormap", "-display", "-encoding", "-geometry", "-name", "-use", "-visual"},
                 .combines = false};

struct Family {
    const char *name;
    const Syntax &syntax;
};

const Family families[] = {
    {"python", python}, {"pypy", python},
    {"sh", shell}, {"bash", shell}, {"dash", shell}, {"zsh", shell}, {"ksh", shell}, {"mksh", shell},
    {"fish", fish}, {"perl", perl}, {"ruby", ruby}, {"node", node}, {"nodejs", node}, {"php", php},
    {"lua", lua}, {"luajit", lua}, {"tclsh", tcl}, {"wish", tcl},
};

// "python3.11", "lua5.4", "luajit-2.1.0-beta3": the family's name, then nothing or a version.
const Syntax *syntaxOf(QStringView name)
{
    for (const Family &family : families) {
        const QLatin1String base(family.name);
        if (!name.startsWith(base))
            continue;
        const QStringView version = name.sliced(base.size());
        if (version.isEmpty() || version.front().isDigit()
            || (version.size() > 1 && (version.front() == u'.' || version.front() == u'-') && version.at(1).isDigit()))
            return &family.syntax;
    }
    return nullptr;
}

enum class Kind { plain, valueFollows, noScript, runs, runsNext };

struct Option {
    Kind kind = Kind::plain;
    QByteArrayView value = {}; // what runs, when attached to its option
};

bool listed(std::initializer_list<const char *> words, QByteArrayView word)
{
    return std::any_of(words.begin(), words.end(), [&](const char *listedWord) { return word == listedWord; });
}

bool among(const char *letters, char letter)
{
    return letter != '\0' && std::strchr(letters, letter);
}

Option readOption(const Syntax &syntax, QByteArrayView argument)
{
    const qsizetype equals = argument.indexOf('=');
    const QByteArrayView word = equals < 0 ? argument : argument.first(equals);
    if (listed(syntax.longInlineCode, word))
        return {Kind::noScript};
    if (listed(syntax.longValues, word))
        return {equals < 0 ? Kind::valueFollows : Kind::plain};
    if (argument.startsWith("--") || !syntax.combines)
        return {};
    for (qsizetype at = 1; at < argument.size(); ++at) {
        const char letter = argument.at(at);
        const QByteArrayView rest = argument.sliced(at + 1);
        if (among(syntax.inlineCode, letter) || among(syntax.standardInput, letter))
            return {Kind::noScript};
        if (among(syntax.runs, letter))
            return rest.isEmpty() ? Option{Kind::runsNext} : Option{Kind::runs, rest};
        if (among(syntax.values, letter))
            return {rest.isEmpty() ? Kind::valueFollows : Kind::plain};
        if (among(syntax.attachedValues, letter))
            return {};
    }
    return {};
}

// A script read through a descriptor ("bash <(…)" runs /dev/fd/63) has no name of its own.
std::optional<QByteArrayView> named(QByteArrayView argument)
{
    if (argument.isEmpty() || argument == "/dev/stdin" || argument.startsWith("/dev/fd/")
        || (argument.startsWith("/proc/") && argument.contains("/fd/")))
        return std::nullopt;
    return argument;
}

} // namespace

bool isInterpreter(QStringView executableName)
{
    return syntaxOf(executableName) != nullptr;
}

std::optional<QByteArrayView> script(QStringView interpreter, const QList<QByteArrayView> &arguments)
{
    const Syntax *syntax = syntaxOf(interpreter);
    if (!syntax)
        return std::nullopt;
    // argv[0] is the interpreter as it was started ("-bash" for a login shell), never the script.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArrayView argument = arguments.at(i);
        if (argument == "--")
            return named(arguments.value(i + 1));
        const bool isOption = argument.size() > 1
            && (argument.front() == '-' || (syntax->plusOptions && argument.front() == '+'));
        if (!isOption) // a lone "-" is standard input
            return argument == "-" ? std::nullopt : named(argument);
        const Option option = readOption(*syntax, argument);
        switch (option.kind) {
        case Kind::plain: break;
        case Kind::valueFollows: ++i; break;
        case Kind::noScript: return std::nullopt;
        case Kind::runs: return option.value;
        case Kind::runsNext: return named(arguments.value(i + 1));
        }
    }
    return std::nullopt;
}

} // namespace Interpreters
