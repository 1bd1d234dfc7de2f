// The portal's answer arrives asynchronously; until then (and without a portal) the system
// palette decides.
#include "appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

const auto portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const auto portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const auto settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const auto appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const auto schemeKey = QStringLiteral("color-scheme");

// Older portals wrap the value in one more variant.
QVariant unwrap(QVariant value)
{
    // A loop instead of a single step, so any depth of nesting ends at the plain value: a variant
    // in a variant around 1 gives 1. A value that was never wrapped passes through untouched.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool paletteIsDark(const QPalette &palette)
{
    // lightness() runs from 0 to 255, so 128 splits it in the middle. The two window colours in
    // paletteFor() fall clearly on their sides: #2b2b30 gives about 45, #f6f6f8 about 247.
    return palette.color(QPalette::Window).lightness() < 128;
}

QPalette paletteFor(bool dark, const QColor &accent)
{
    QPalette p;
    const QColor window = dark ? QColor(0x2b, 0x2b, 0x30) : QColor(0xf6, 0xf6, 0xf8);
    const QColor base = dark ? QColor(0x1f, 0x1f, 0x23) : QColor(0xff, 0xff, 0xff);
    const QColor text = dark ? QColor(0xf2, 0xf2, 0xf4) : QColor(0x1d, 0x1d, 0x20);
    const QColor button = dark ? QColor(0x3a, 0x3a, 0x40) : QColor(0xe8, 0xe8, 0xec);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dark ? QColor(0x90, 0x90, 0x98) : QColor(0x70, 0x70, 0x78));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    // lighter() and darker() scale the HSV value by a percentage. The dark button's 64 becomes
    // about 83 at 130, while the light button's 236 has little room left, hence plain white here
    // and only 105 for Midlight.
    p.setColor(QPalette::Light, dark ? button.lighter(130) : Qt::white);
    p.setColor(QPalette::Midlight, dark ? button.lighter(115) : button.lighter(105));
    p.setColor(QPalette::Mid, dark ? button.darker(120) : button.darker(115));
    p.setColor(QPalette::Dark, dark ? button.darker(150) : button.darker(140));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor() without a group writes the disabled group too, so this loop has to come after the
    // calls above; placed earlier, its greys would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dark ? QColor(0x78, 0x78, 0x80) : QColor(0x9a, 0x9a, 0xa0));
    return p;
}

} // namespace

// The palette is copied before applyPalette() can replace the application's, so dark() and
// accent() judge the desktop's colours and not a palette built here.
Appearance::Appearance()
    : m_systemPalette(QGuiApplication::palette())
{
}

Appearance &Appearance::shared()
{
    // The instance is never deleted, so no destructor of it runs during static destruction, after
    // the application object may be gone.
    static auto *instance = new Appearance;
    return *instance;
}

bool Appearance::dark() const
{
    // This tests whether a value is present, not whether it is true: force(false) means light, and
    // only an empty optional moves on to the portal's scheme and then the palette.
    if (m_forced)
        return *m_forced;
    switch (m_scheme) {
    case Scheme::dark: return true;
    case Scheme::light: return false;
    case Scheme::noPreference: break;
    }
    return paletteIsDark(m_systemPalette);
}

QColor Appearance::accent() const
{
    // Read from the stored system palette, so the accent stays the desktop's while a built palette
    // is in use. Saturation runs from 0 to 255, which puts the limit of 40 at about 16 percent.
    const QColor highlight = m_systemPalette.color(QPalette::Highlight);
    // A grey highlight (no desktop accent) would make every accent element look disabled.
    return highlight.hslSaturation() < 40 ? QColor(0x35, 0x84, 0xe4) : highlight;
}

void Appearance::force(std::optional<bool> dark)
{
    // An empty optional ends the forcing. setScheme() keeps recording the portal's value in the
    // meantime, so the current preference applies at once.
    m_forced = dark;
    applyPalette();
    emit changed();
}

// Pass the desktop's own palette, not QGuiApplication::palette(): that may be one from
// paletteFor(), and its lightness would then count as the desktop's.
void Appearance::setSystemPalette(const QPalette &palette)
{
    m_systemPalette = palette;
    applyPalette();
    emit changed();
}

namespace {

double luminance(const QColor &colour)
{
    // Undoes the sRGB transfer curve, since luminance has to be summed from linear light. The
    // weights below add up to 1, so black gives 0 and white 1.
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double Appearance::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger luminance first makes the argument order irrelevant. The 0.05 keeps the
    // divisor above zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Appearance::readable(const QColor &colour, const QList<QColor> &backgrounds, double ratio)
{
    const auto enough = [&](const QColor &c) {
        return std::all_of(backgrounds.begin(), backgrounds.end(), [&](const QColor &b) { return contrast(c, b) >= ratio; });
    };
    // An empty list returns here, which also keeps the mean below from dividing by zero.
    if (backgrounds.isEmpty() || enough(colour))
        return colour;
    double light = 0;
    for (const QColor &b : backgrounds)
        light += luminance(b);
    // The mean fixes one direction for the whole search. White (1.0) with a near-black of 0.02
    // averages 0.51, so the colour is darkened.
    const bool darken = light / backgrounds.size() > 0.18; // the luminance where black and white contrast alike
    const QColor hsl = colour.toHsl();
    // A grey has hue -1, which fromHslF() accepts, so greys stay grey.
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    float lightness = hsl.lightnessF();
    for (int step = 0; step < 100; ++step) {
        // A hundred steps of 0.01 span the whole range, and the clamp keeps fromHslF() within its
        // limits. At either end the candidate is returned even if it misses the ratio, because no
        // further step is left.
        lightness = std::clamp(lightness + (darken ? -0.01f : 0.01f), 0.0f, 1.0f);
        const QColor candidate = QColor::fromHslF(hue, saturation, lightness).toRgb();
        if (enough(candidate) || lightness <= 0 || lightness >= 1)
            return candidate;
    }
    // Reached only when rounding in the repeated 0.01 steps leaves the lightness just short of its
    // end.
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QColor Appearance::readableOn(const QColor &colour, const QVariantList &backgrounds, double ratio)
{
    QList<QColor> colours;
    for (const QVariant &b : backgrounds)
        colours.append(b.value<QColor>());
    return readable(colour, colours, ratio);
}

void Appearance::watchPortal()
{
    if (m_watching)
        return;
    // Set before any D-Bus work, so a second call neither connects the slot again nor sends
    // another Read.
    m_watching = true;
    auto bus = QDBusConnection::sessionBus();
    // Subscribing comes before the Read, so a change made while the answer is under way is not
    // lost.
    const bool listening = bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QDBusMessage)));
    if (!listening)
        qWarning("appearance: cannot follow the settings portal: %s", qPrintable(bus.lastError().message()));
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceGroup << schemeKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        // An error, including no answer within 2000 ms, leaves the scheme as it was. A value that
        // is not a number converts to 0, which is no preference.
        if (!reply.isError())
            setScheme(Scheme(unwrap(reply.argumentAt(0)).toUInt()));
    });
}

void Appearance::settingChanged(const QDBusMessage &message)
{
    // (group, key, value): anything else is not this signal as the portal sends it.
    const QVariantList args = message.arguments();
    // The size is tested first because the indexing relies on it. The signal also carries other
    // settings, which the group and key filter out.
    if (args.size() != 3 || args[0].toString() != appearanceGroup || args[1].toString() != schemeKey)
        return;
    setScheme(Scheme(unwrap(args[2]).toUInt()));
}

void Appearance::setScheme(Scheme scheme)
{
    // The number comes off the bus unchecked, so 7, for example, becomes no preference before the
    // comparison and dark() meets only the values its switch names.
    if (scheme != Scheme::dark && scheme != Scheme::light)
        scheme = Scheme::noPreference;
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    applyPalette();
    emit changed();
}

void Appearance::applyPalette()
{
    // Callers store their new state first, since dark() and accent() read it here, and emit
    // changed() afterwards. With a light desktop and a dark scheme the sides differ, and a dark
    // palette carrying the desktop's accent is built.
    const bool wantDark = dark();
    if (paletteIsDark(m_systemPalette) == wantDark)
        QGuiApplication::setPalette(m_systemPalette);
    else
        QGuiApplication::setPalette(paletteFor(wantDark, accent()));
}
