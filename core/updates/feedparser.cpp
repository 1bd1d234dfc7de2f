// The appcast reader. Element-text versions win over enclosure attributes; everything inside
// sparkle:deltas (delta updates) is ignored; an item without a build is dropped.
#include "updates/feedparser.h"

#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

namespace UpdateFeed {
namespace {

const QString itemTag = QStringLiteral("item");
const QString deltasTag = QStringLiteral("sparkle:deltas");
const QString enclosureTag = QStringLiteral("enclosure");
const QString versionTag = QStringLiteral("sparkle:version");
const QString shortTag = QStringLiteral("sparkle:shortVersionString");

class Parser {
public:
    QVector<Item> items;

    void start(QStringView name, const QXmlStreamAttributes &attributes)
    {
        text.clear();
        if (name == itemTag) {
            inItem = true;
            build.clear();
            shortVersion.clear();
        } else if (name == deltasTag) {
            inDeltas = true;
        } else if (name == enclosureTag && inItem && !inDeltas) {
            if (build.isEmpty() && attributes.hasAttribute(versionTag))
                build = attributes.value(versionTag).toString();
            if (shortVersion.isEmpty() && attributes.hasAttribute(shortTag))
                shortVersion = attributes.value(shortTag).toString();
        }
    }

    void characters(QStringView data) { text += data; }

    void end(QStringView name)
    {
        const QString value = text.trimmed();
        if (name == versionTag && inItem && !inDeltas) {
            build = value;
        } else if (name == shortTag && inItem && !inDeltas) {
            shortVersion = value;
        } else if (name == deltasTag) {
            inDeltas = false;
        } else if (name == itemTag && inItem) {
            // After a nested item the outer end tag finds the item already closed.
            if (!build.isEmpty())
                items.append(Item { build, shortVersion.isEmpty() ? build : shortVersion });
            inItem = false;
        }
        text.clear();
    }

private:
    bool inItem = false;
    bool inDeltas = false;
    QString text;
    QString build;
    QString shortVersion;
};

} // namespace

QVector<Item> parse(QByteArrayView data)
{
    Parser parser;
    // QXmlStreamReader copies the bytes; it stops at the first error, keeping what came before.
    QXmlStreamReader reader(data.toByteArray());
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            parser.start(reader.qualifiedName(), reader.attributes());
            break;
        case QXmlStreamReader::Characters:
            parser.characters(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            parser.end(reader.qualifiedName());
            break;
        default:
            break;
        }
    }
    return parser.items;
}

} // namespace UpdateFeed
