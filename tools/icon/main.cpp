// poise-icons: writes the application icon into a hicolor theme tree, as PNG in the sizes
// desktops look for and as SVG, all from the one drawing the window uses.
//   poise-icons OUTDIR NAME SIZE...
#include "qt/Icon.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.flush();
}

int fail(const QString& what) {
    std::fprintf(stderr, "poise-icons: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: poise-icons OUTDIR NAME SIZE...");
    const QString root = QString::fromLocal8Bit(argv[1]) + "/hicolor";
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || size < 16 || size > 1024)
            return fail(QString("a size from 16 to 1024, not \"%1\"").arg(argv[i]));
        const QString dir = QString("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(dir)) return fail("cannot make " + dir);
        const QString path = dir + "/" + name + ".png";
        if (!poise::qt::applicationIconImage(int(size)).save(path, "PNG"))
            return fail("cannot write " + path);
    }
    const QString dir = root + "/scalable/apps";
    const QString path = dir + "/" + name + ".svg";
    if (!QDir().mkpath(dir) || !writeFile(path, poise::qt::applicationIconSvg()))
        return fail("cannot write " + path);
    return 0;
}
