// The servers' texts in one-byte code pages that the password tests echo passwords in: the pages,
// passwords whose bytes join the bytes beside them into characters of UTF-8, the signs around an
// echo and the messages.
#pragma once

namespace one_byte_page_echoes {

// The one-byte code pages of the servers' texts: Windows' and ISO 8859's Western, Central European,
// Cyrillic, Greek, Turkish and Baltic pages, and KOI8-R.
inline const char* const kPages[] = {
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
    "windows-1257", "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-7",
    "ISO-8859-9",   "ISO-8859-13",  "ISO-8859-15",  "KOI8-R",
};

// Passwords whose bytes in some page join the message's bytes beside them into a character of UTF-8:
// a first byte 0x80-0xBF that a lead byte (C2-F4) before it takes as its continuation, or a last
// byte C2-F4 that takes a sign after it (0x80-0xBF: » “ ” … ° ’ in many pages) as its own.
// clang-format off
inline const char* const kPasswords[] = {
    // Western letters that are lead bytes in Latin-1 and Windows-1252 (ß DF, ü FC, é E9, ä E4).
    "Spaß", "Kennwort-Spaß", "Grüß", "café", "Bär", "Crème-brûlée",
    // A first byte 0x80-0xBF: Windows-1252's Ž Š Œ € (8E 8A 8C 80), ISO-8859-15's Ž Œ (B4 BC), µ (B5).
    "Žaba1", "Šifra9", "Œuvre7", "€uro5", "µ-Wert7",
    // Central European: Ł Ś Ź 0x80-0xBF in Windows-1250 and ISO-8859-2; Ř (D8) a lead byte.
    "HesloŘ", "Łódź2023", "Ślimak", "Źdźbło",
    // Cyrillic: Ї Ё Љ 0x80-0xBF in Windows-1251 and ISO-8859-5 (А-П too there), Ё in KOI8-R; а, ь
    // and ч lead bytes in some of them.
    "Їжак", "Ёлка", "Љубав", "Пароль", "Москва", "Ключ",
    // Greek: Ά Ό 0x80-0xBF in Windows-1253 or ISO-8859-7; α and ς lead bytes.
    "κωδικός", "Άλφα", "Όλυμπος",
    // Turkish: Ş Ğ ç lead bytes.
    "ŞifreĞ", "Ağaç",
    // Baltic: Æ Ø 0x80-0xBF in Windows-1257 and ISO-8859-13; ā, į lead bytes.
    "Jūrmalā", "Æble", "Øresund", "žąsį",
};
// clang-format on

// The signs servers put around an echoed text, and letters that stand directly before it.
struct Sign {
  const char* before;
  const char* after;
};
inline const Sign kSigns[] = {
    {"«", "»"}, {"„", "“"}, {"“", "”"}, {"‘", "’"}, {"'", "'"}, {"\"", "\""}, {"…", "…"},
    {"", "°"},  {"Ä", ""},  {"Я", ""},  {"Ω", ""},  {"Č", ""},  {"Ş", ""},    {"", ""},
};

// What the servers answer, "%1" where they echo the password; each page takes those it can hold.
inline const char* const kMessages[] = {
    "pw %1 ok",
    "Kennwort %1 falsch",
    "Das Passwort %1 ist ungültig.",
    "Heslo %1 je chybné.",
    "Неверный пароль %1.",
    "Λάθος κωδικός %1.",
    "Şifre %1 yanlış.",
    "Slaptažodis %1 neteisingas.",
};

}  // namespace one_byte_page_echoes
