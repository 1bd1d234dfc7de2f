// An application's icon: a theme icon by name, or an icon file read off the main thread (it may
// sit on a share that no longer answers); the generic program icon when neither can be drawn.
import QtQuick
import QtQuick.Controls.impl
import Vornik.Ui

Item {
    id: icon
    property string name
    property real size: 32

    readonly property bool isFile: name.startsWith("/")
    readonly property bool drawn: isFile ? fileImage.status === Image.Ready : themeImage.status === Image.Ready

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    IconImage {
        id: themeImage
        anchors.fill: parent
        visible: !icon.isFile
        name: icon.isFile ? "" : icon.name
        sourceSize: Qt.size(icon.size * 2, icon.size * 2)
    }
    Image {
        id: fileImage
        anchors.fill: parent
        visible: icon.isFile
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(icon.size * 2, icon.size * 2)
        source: icon.isFile ? "image://appicon/" + encodeURIComponent(icon.name) : ""
    }
    IconImage {
        objectName: "appIconFallback"
        anchors.fill: parent
        visible: !icon.drawn
        name: "application-x-executable"
        sourceSize: Qt.size(icon.size * 2, icon.size * 2)
    }
}
