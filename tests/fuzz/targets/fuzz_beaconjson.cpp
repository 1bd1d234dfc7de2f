// The beacon's strict JSON decoding and its byte-exact encoder. Any bytes go through decode();
// a payload it accepts encodes to a body that decodes to the same payload and encodes to the
// same bytes again. The same bytes also build a payload field by field (any text, any integer),
// whose body must decode back to it: the escaping holds for every character.
#include "require.h"
#include "stats/beacon.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString anyText(FuzzedDataProvider &input)
{
    // UTF-16 units as they come, lone surrogates included: those have no UTF-8 form.
    QString text;
    for (int n = input.ConsumeIntegralInRange(0, 24); n > 0 && input.remaining_bytes() > 0; --n)
        text += QChar(input.ConsumeIntegral<char16_t>());
    return text;
}

BeaconPayload anyPayload(FuzzedDataProvider &input)
{
    BeaconPayload p;
    p.v = input.ConsumeIntegral<qint64>();
    p.flags = input.ConsumeIntegral<qint64>();
    p.ts = input.ConsumeIntegral<qint64>();
    p.state = input.ConsumeBool() ? CopyState::genuine : CopyState::modifiedApp;
    for (QString *text : {&p.app, &p.version, &p.build, &p.tier, &p.mid, &p.os, &p.lang, &p.nonce})
        *text = anyText(input);
    if (input.ConsumeBool())
        p.days = input.ConsumeIntegral<qint64>();
    if (input.ConsumeBool()) {
        p.use.emplace();
        for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n)
            p.use->insert(anyText(input), input.ConsumeIntegral<qint64>());
    }
    return p;
}

template<typename Check>
bool everyText(const BeaconPayload &p, Check check)
{
    bool ok = check(p.app) && check(p.version) && check(p.build) && check(p.tier) && check(p.mid) && check(p.os)
        && check(p.lang) && check(p.nonce);
    if (p.use) {
        for (auto it = p.use->cbegin(); it != p.use->cend(); ++it)
            ok = ok && check(it.key());
    }
    return ok;
}

bool encodable(const BeaconPayload &p)
{
    return everyText(p, [](const QString &text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                return false;
        }
        return true;
    });
}

// Qt 6.4's JSON reader drops a U+FEFF that starts a string written as UTF-8 (the body writes it
// so, as any encoder does); decode() is only a test aid, so such text is left out of round trips.
bool readableByQt(const BeaconPayload &p)
{
    return everyText(p, [](const QString &text) { return !text.startsWith(QChar(0xFEFF)); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto decoded = Beacon::decode(bytes)) {
        const auto body = Beacon::body(*decoded);
        require(body.has_value() == encodable(*decoded));
        if (body && readableByQt(*decoded)) {
            const auto again = Beacon::decode(*body);
            require(again == decoded && Beacon::body(*again) == body);
        }
    }

    FuzzedDataProvider input(data, size);
    const BeaconPayload built = anyPayload(input);
    const auto body = Beacon::body(built);
    require(body.has_value() == encodable(built));
    if (body && readableByQt(built))
        require(Beacon::decode(*body) == built);
    return 0;
}
