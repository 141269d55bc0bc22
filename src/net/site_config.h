// Built-in values of the mirror list, kept together in this one place. The
// resource script includes this file too (string 102), so it holds nothing
// but macros.
#pragma once

// The distribution's default download site: URL, organisation, country and
// place. The default choice when nothing was chosen before.
#define KARTOVA_DEFAULT_SITE_URL "http://mirror.kartova.org/kartova"
#define KARTOVA_DEFAULT_SITE_NAME "Kartova"
#define KARTOVA_DEFAULT_SITE_AREA "Russia"
#define KARTOVA_DEFAULT_SITE_LOCATION "Moscow"

// Old FTP sites that a saved choice never brings back (each a scheme, host
// and "/", compared ignoring case over its whole length).
#define KARTOVA_LEGACY_FTP_SITE_1 "ftp://ftp.kartova.org/"
#define KARTOVA_LEGACY_FTP_SITE_2 "ftp://mirror.kartova.org/"
#define KARTOVA_LEGACY_FTP_SITE_3 "ftp://ftp.tavisk.ru/"

// The distribution's page about mirrors, named in the first line of the
// cached mirror list.
#define KARTOVA_MIRROR_DOC_URL "http://www.kartova.org/mirrors.html"

// String resource 102: the address of the published mirror list.
#define KARTOVA_MIRROR_LIST_URL "http://www.kartova.org/mirrors.lst"
