// The beacon's JSON form, written by hand so the bytes are fixed: compact, object keys in
// ascending byte order, integers in plain decimal, "/" escaped as "\/" as the signing side's
// reference encoder does. Decoding is strict about keys and types.
#include "stats/beacon.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <vector>

namespace Beacon {
namespace {

using Members = std::vector<std::pair<QByteArray, QByteArray>>; // key (UTF-8), encoded value

// The short escapes JSON defines, plus "\/" for the slash.
constexpr std::pair<char32_t, const char *> shortEscapes[] = {
    { U'"', "\\\"" }, { U'\\', "\\\\" }, { U'/', "\\/" }, { U'\b', "\\b" },
    { U'\f', "\\f" }, { U'\n', "\\n" }, { U'\r', "\\r" }, { U'\t', "\\t" },
};

void appendEscaped(QByteArray &out, char32_t c)
{
    for (const auto &[character, escape] : shortEscapes) {
        if (c == character) {
            out += escape;
            return;
        }
    }
    if (c < 0x20)
        out += "\\u00" + QByteArray::number(uint(c), 16).rightJustified(2, '0');
    else // not QString::fromUcs4: it takes a lone U+FEFF for a byte order mark and drops it
        out += QStringView(QChar::fromUcs4(c)).toUtf8();
}

// Returns the text with its surrounding quotes, or nothing when a surrogate has no partner.
std::optional<QByteArray> string(const QString &text)
{
    QByteArray out = "\"";
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // A valid pair is joined into one code point and the second half skipped; encoding the
            // halves separately would not give valid UTF-8. For example, D83D DE00 becomes
            // U+1F600, four bytes in UTF-8.
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c))
            return std::nullopt; // no UTF-8 form
        appendEscaped(out, c);
    }
    return out + '"';
}

// Sorts its own copy of the members, so callers may add them in any order and the bytes still come
// out the same. Values must already be encoded JSON, and keys already escaped but without quotes.
QByteArray object(Members members)
{
    std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray out = "{";
    for (const auto &[key, value] : members) {
        // The opening brace is the first byte, so a size above 1 means that a member has been
        // written and a comma is due.
        if (out.size() > 1)
            out += ',';
        out += "\"" + key + "\":" + value; // keys are checked by the caller
    }
    return out + '}';
}

// The map's own order is by UTF-16 units, which can differ from UTF-8 byte order outside the basic
// plane; object() sorts again by bytes.
std::optional<QByteArray> useObject(const QMap<QString, qint64> &use)
{
    Members members;
    for (auto it = use.cbegin(); it != use.cend(); ++it) {
        const auto key = string(it.key());
        if (!key)
            return std::nullopt;
        // string() adds quotes and object() adds them again around keys, so the outer pair is cut
        // off here: the key a/b is encoded as "a\/b" in quotes and passed on as a\/b.
        members.emplace_back(key->mid(1, key->size() - 2), QByteArray::number(it.value()));
    }
    return object(std::move(members));
}

} // namespace

std::optional<QByteArray> body(const BeaconPayload &p)
{
    // Dereferencing without a check holds because rawValue() returns plain ASCII names, which
    // string() can always encode.
    Members members { { "v", QByteArray::number(p.v) }, { "flags", QByteArray::number(p.flags) },
        { "ts", QByteArray::number(p.ts) }, { "state", *string(CopyStates::rawValue(p.state)) } };
    const std::pair<const char *, const QString *> texts[] = {
        { "app", &p.app },
        { "version", &p.version },
        { "build", &p.build },
        { "tier", &p.tier },
        { "mid", &p.mid },
        { "os", &p.os },
        { "lang", &p.lang },
        { "nonce", &p.nonce },
    };
    // These texts come from outside this function, so any one of them may fail to encode; the
    // whole body is then refused rather than sent with a field missing.
    for (const auto &[key, text] : texts) {
        const auto encoded = string(*text);
        if (!encoded)
            return std::nullopt;
        members.emplace_back(key, *encoded);
    }
    if (p.days)
        members.emplace_back("days", QByteArray::number(*p.days));
    if (p.use) {
        const auto encoded = useObject(*p.use);
        if (!encoded)
            return std::nullopt;
        members.emplace_back("use", *encoded);
    }
    return object(std::move(members));
}

namespace {

// A missing key arrives as an undefined value, whose variant is not a LongLong, so absence and a
// wrong type both give nothing. A quoted "5" or 1.5 is refused as well.
std::optional<qint64> integer(const QJsonValue &value)
{
    // The JSON reader keeps whole numbers as 64-bit integers and everything else as doubles.
    const QVariant v = value.toVariant();
    if (v.metaType().id() != QMetaType::LongLong)
        return std::nullopt;
    return v.toLongLong();
}

std::optional<QString> text(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// One count that is not an integer refuses the whole map. An empty object gives an empty map,
// which differs from nothing.
std::optional<QMap<QString, qint64>> counts(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, qint64> use;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto count = integer(it.value());
        if (!count)
            return std::nullopt;
        use.insert(it.key(), *count);
    }
    return use;
}

// Checks only for surplus keys; that the required ones are present is left to decode().
bool onlyKnownKeys(const QJsonObject &object)
{
    static const QSet<QString> known { "app", "build", "days", "flags", "lang", "mid", "nonce", "os", "state", "tier",
        "ts", "use", "v", "version" };
    const QStringList present = object.keys();
    return std::all_of(present.cbegin(), present.cend(), [](const QString &key) { return known.contains(key); });
}

} // namespace

std::optional<BeaconPayload> decode(QByteArrayView json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    if (!onlyKnownKeys(o))
        return std::nullopt;
    const auto v = integer(o.value("v")), flags = integer(o.value("flags")), ts = integer(o.value("ts"));
    const auto app = text(o.value("app")), version = text(o.value("version")), build = text(o.value("build"));
    const auto tier = text(o.value("tier")), mid = text(o.value("mid")), os = text(o.value("os"));
    const auto lang = text(o.value("lang")), nonce = text(o.value("nonce")), stateText = text(o.value("state"));
    // An absent state, a state that is not text and an unknown name all end as nothing, so the
    // single test below covers them.
    const auto state = stateText ? CopyStates::fromRawValue(*stateText) : std::nullopt;
    if (!v || !flags || !ts || !app || !version || !build || !tier || !mid || !os || !lang || !nonce || !state)
        return std::nullopt;
    // The values are matched to the fields by position. Many neighbours are strings, so reordering
    // BeaconPayload without changing this line would still compile and silently swap them.
    BeaconPayload p { *v, *app, *version, *build, *state, *tier, *mid, *os, *lang, *flags, *ts, *nonce, {}, {} };
    // contains() separates an absent optional field, which is fine, from one of the wrong type,
    // which refuses the document. The condition tests whether the assigned optional holds a value,
    // not the value itself, so "days": 0 is accepted.
    if (o.contains("use") && !(p.use = counts(o.value("use"))))
        return std::nullopt;
    if (o.contains("days") && !(p.days = integer(o.value("days"))))
        return std::nullopt;
    return p;
}

} // namespace Beacon
