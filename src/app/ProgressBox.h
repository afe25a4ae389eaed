// RunWithProgressBox: waits, with the event loop running, for one signal of a cloud client or a
// file downloader while an information box with a Cancel button is shown.
#pragma once

#include <QString>
#include <functional>

namespace kel {
class CloudDB;
class FileDownloader;
}

// Shows a modal information box without parent (title, text, one Cancel button, a fixed-size
// dialog) that the emitter's finished signal closes, starts the operation and waits. True when
// the signal closed the box (also when it came while the operation ran), false when the user
// cancelled. The box ("ProgressBox") is wide enough for a title bar to show its whole title; the
// downloader's box also shows a bar ("DownloadProgress") with the bytes received once the file's
// size is known, and the detail (say, which server it downloads from) as its informative text
// when there is one.
bool RunWithProgressBox(const QString& title, const QString& text, kel::CloudDB* emitter,
                        void (kel::CloudDB::*finished)(), const std::function<void()>& operation);
bool RunWithProgressBox(const QString& title, const QString& text, kel::FileDownloader* emitter,
                        void (kel::FileDownloader::*finished)(), const std::function<void()>& operation,
                        const QString& detail = QString());
