/*
 * Tells images and videos by name alone, without opening the file: both public tests hand their
 * own table to one shared suffix check.
 */
#include "core/filekinds.h"

#include <QString>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Entries must be lower case and without a dot, or the lower-cased suffix never equals them.
constexpr std::array<QStringView, 8> imageExtensions{u"png", u"jpg", u"jpeg", u"gif",
                                                     u"webp", u"bmp", u"heic", u"heif"};
constexpr std::array<QStringView, 8> videoExtensions{u"mp4", u"mov", u"avi", u"mkv",
                                                     u"webm", u"3gp", u"flv", u"m4v"};

template <std::size_t N>
bool hasExtension(QStringView text, const std::array<QStringView, N> &extensions)
{
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot < 0 || dot == text.size() - 1)
        return false;
    // "IMG.JPG" gives "jpg". The named string must outlive the search, since the view compared
    // below points into it.
    const QString extension = text.mid(dot + 1).toString().toLower();
    return std::find(extensions.begin(), extensions.end(), QStringView(extension)) != extensions.end();
}

} // namespace

bool isImageFile(QStringView nameOrPath)
{
    return hasExtension(nameOrPath, imageExtensions);
}

bool isVideoFile(QStringView nameOrPath)
{
    return hasExtension(nameOrPath, videoExtensions);
}

} // namespace varnesk
