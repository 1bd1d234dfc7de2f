# Precompiled headers: most of a translation unit's time here is spent reading the same Qt and
# QCoro headers. Each library builds one header of its own (its compile definitions differ: the
# Qt modules it links decide what those headers declare).
#   vornik_precompile(<target> [GUI|UI])   GUI adds Qt Gui's headers, UI Qt Gui's, Qml's and Quick's
set(VORNIK_PCH_CORE <QObject> <QString> <QByteArray> <QByteArrayView> <QList> <QHash> <QSet> <QMap>
    <QStringList> <QVariant> <QFile> <QFileInfo> <QDir> <QTimer> <QThread> <QRegularExpression>
    <QDBusConnection> <QDBusMessage> <QDBusArgument> <QDBusPendingCall> <QFuture> <QCoroTask>
    <QCoroFuture> <QCoroSignal> <optional> <functional> <memory> <algorithm> <vector> <chrono>
    <variant> <atomic>)
set(VORNIK_PCH_GUI <QGuiApplication> <QPointer> <QIcon> <QUrl> <QDateTime>)
set(VORNIK_PCH_UI ${VORNIK_PCH_GUI} <QQmlEngine> <QQuickItem> <QQuickWindow>)
option(VORNIK_PCH "Compile with precompiled Qt and QCoro headers" ON)

function(vornik_precompile target)
  if(NOT VORNIK_PCH)
    return()
  endif()
  set(headers ${VORNIK_PCH_CORE})
  if(ARGV1 STREQUAL "GUI")
    list(APPEND headers ${VORNIK_PCH_GUI})
  elseif(ARGV1 STREQUAL "UI")
    list(APPEND headers ${VORNIK_PCH_UI})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
