/*
 * Holds two fixed tables of ordinary words, English and German, and hands out a read-only view of
 * one of them. The tables have internal linkage, so fillerWords is the one way to reach them from
 * outside. They are built at compile time and live as long as the program, so nothing needs
 * setting up before the first call and nothing is released afterwards. A call picks the table by
 * language and returns its start and length without copying a word. No state changes at run time,
 * which lets several threads ask at once without a lock.
 */
#include "filler_words.hpp"

namespace tf::speech {
namespace {

// Everyday words of each language, as competitors for the commands: speech
// that is no command is heard as one of these instead of the command it most
// resembles. Chosen by hand from common nouns, verbs, adjectives and
// particles; the commands, their parts and their inflections are left out,
// and so are the near-miss words the evaluation set (bench/platform/speech)
// measures rejection with, or its figures would measure nothing.
constexpr std::string_view englishWords[] = {
    "time",       "year",       "people",     "way",       "day",         "man",        "thing",
    "woman",      "life",       "child",      "world",     "school",      "state",      "family",
    "student",    "group",      "country",    "problem",   "hand",        "part",       "place",
    "case",       "week",       "company",    "system",    "program",     "question",   "work",
    "government", "number",     "night",      "point",     "home",        "water",      "room",
    "mother",     "area",       "money",      "story",     "fact",        "month",      "lot",
    "right",      "study",      "book",       "eye",       "job",         "word",       "business",
    "issue",      "side",       "kind",       "head",      "house",       "service",    "friend",
    "father",     "power",      "hour",       "game",      "line",        "end",        "member",
    "law",        "car",        "city",       "community", "name",        "president",  "team",
    "minute",     "idea",       "kid",        "body",      "information", "parent",     "face",
    "level",      "office",     "door",       "health",    "person",      "art",        "war",
    "history",    "party",      "result",     "change",    "morning",     "reason",     "research",
    "girl",       "guy",        "moment",     "air",       "teacher",     "force",      "education",
    "foot",       "boy",        "age",        "policy",    "music",       "market",     "sense",
    "nation",     "plan",       "college",    "interest",  "death",       "experience", "effect",
    "class",      "control",    "care",       "field",     "role",        "effort",     "rate",
    "heart",      "drug",       "leader",     "light",     "voice",       "wife",       "police",
    "mind",       "price",      "decision",   "son",       "view",        "town",       "road",
    "arm",        "difference", "value",      "building",  "action",      "model",      "season",
    "society",    "tax",        "director",   "position",  "table",       "window",     "garden",
    "kitchen",    "dinner",     "lunch",      "coffee",    "paper",       "letter",     "phone",
    "street",     "river",      "tree",       "flower",    "animal",      "horse",      "bird",
    "dog",        "cat",        "summer",     "winter",    "weather",     "rain",       "snow",
    "sun",        "moon",       "star",       "ocean",     "island",      "mountain",   "hospital",
    "doctor",     "church",     "station",    "train",     "plane",       "ticket",     "bottle",
    "glass",      "shirt",      "shoe",       "jacket",    "color",       "picture",    "movie",
    "radio",      "camera",     "computer",   "screen",    "button",      "be",         "have",
    "do",         "say",        "go",         "get",       "make",        "know",       "think",
    "take",       "see",        "come",       "want",      "look",        "use",        "find",
    "give",       "tell",       "ask",        "seem",      "feel",        "try",        "leave",
    "call",       "keep",       "let",        "begin",     "help",        "talk",       "turn",
    "start",      "show",       "hear",       "run",       "move",        "like",       "live",
    "believe",    "hold",       "bring",      "happen",    "write",       "provide",    "sit",
    "stand",      "lose",       "pay",        "meet",      "include",     "continue",   "set",
    "learn",      "lead",       "understand", "watch",     "follow",      "create",     "speak",
    "read",       "allow",      "add",        "spend",     "grow",        "open",       "walk",
    "win",        "offer",      "remember",   "love",      "consider",    "appear",     "buy",
    "wait",       "serve",      "die",        "send",      "expect",      "build",      "stay",
    "fall",       "cut",        "reach",      "kill",      "remain",      "suggest",    "raise",
    "sell",       "require",    "decide",     "return",    "explain",     "hope",       "develop",
    "carry",      "break",      "receive",    "agree",     "support",     "hit",        "produce",
    "eat",        "cover",      "catch",      "draw",      "choose",      "drink",      "sleep",
    "sing",       "dance",      "laugh",      "cook",      "wash",        "close",      "clean",
    "drive",      "fly",        "swim",       "teach",     "travel",      "visit",      "other",
    "new",        "good",       "high",       "old",       "great",       "big",        "small",
    "large",      "long",       "young",      "important", "different",   "public",     "bad",
    "same",       "able",       "little",     "early",     "free",        "real",       "best",
    "better",     "sure",       "low",        "late",      "hard",        "major",      "clear",
    "whole",      "white",      "black",      "red",       "blue",        "green",      "strong",
    "happy",      "simple",     "easy",       "dark",      "cold",        "warm",       "heavy",
    "empty",      "full",       "quiet",      "yellow",    "brown",       "pretty",     "nice",
    "funny",      "angry",      "hungry",     "tired",     "busy",        "ready",      "about",
    "after",      "again",      "always",     "never",     "often",       "today",      "tomorrow",
    "yesterday",  "because",    "between",    "under",     "over",        "without",    "maybe",
    "really",     "very",       "also",       "only",      "still",       "even",       "just",
    "already",    "almost",     "enough",     "together",  "yes",         "no",         "hello",
    "thanks",     "sorry",      "okay",
};

// Nouns are capitalised and verbs stand in the infinitive, so "Leben" and "leben" are two separate
// entries that differ only in the case of the first letter; folding the list to lower case would
// turn them into duplicates. The views count bytes, not letters: in UTF-8 "Tür" has three letters
// but a size of 4, and "Straße" six letters but a size of 7, so code that walks a word must not
// take one byte for one letter. Keep the comma after each entry: C++ joins neighbouring string
// literals, so "gut" "groß" would compile without complaint as the single word "gutgroß".
constexpr std::string_view germanWords[] = {
    "Zeit",       "Jahr",      "Mensch",     "Tag",        "Mann",       "Frau",       "Kind",
    "Welt",       "Schule",    "Land",       "Stadt",      "Haus",       "Wasser",     "Arbeit",
    "Geld",       "Woche",     "Monat",      "Nacht",      "Morgen",     "Abend",      "Buch",
    "Auge",       "Hand",      "Kopf",       "Tür",        "Fenster",    "Tisch",      "Stuhl",
    "Auto",       "Straße",    "Weg",        "Name",       "Freund",     "Vater",      "Mutter",
    "Bruder",     "Schwester", "Leben",      "Frage",      "Antwort",    "Problem",    "Beispiel",
    "Teil",       "Ende",      "Anfang",     "Grund",      "Seite",      "Stunde",     "Minute",
    "Musik",      "Lied",      "Bild",       "Farbe",      "Wort",       "Sprache",    "Brief",
    "Zimmer",     "Küche",     "Garten",     "Baum",       "Blume",      "Hund",       "Katze",
    "Vogel",      "Pferd",     "Wald",       "Berg",       "Meer",       "Fluss",      "Himmel",
    "Sonne",      "Mond",      "Wetter",     "Regen",      "Schnee",     "Wind",       "Winter",
    "Sommer",     "Frühling",  "Herbst",     "Brot",       "Milch",      "Kaffee",     "Tee",
    "Bier",       "Wein",      "Fleisch",    "Käse",       "Apfel",      "Kuchen",     "Essen",
    "Schuh",      "Hemd",      "Jacke",      "Hut",        "Tasche",     "Uhr",        "Telefon",
    "Computer",   "Zeitung",   "Bahn",       "Zug",        "Bus",        "Flugzeug",   "Schiff",
    "Fahrrad",    "Bett",      "Lampe",      "Boden",      "Wand",       "Dach",       "Keller",
    "Kirche",     "Markt",     "Laden",      "Bank",       "Arzt",       "Lehrer",     "Polizei",
    "Firma",      "Chef",      "Kollege",    "Nachbar",    "Gast",       "Kunde",      "Platz",
    "Hotel",      "Glück",     "Liebe",      "Angst",      "Freude",     "Idee",       "Sache",
    "Ding",       "Gruppe",    "Familie",    "Regierung",  "Geschichte", "Politik",    "Wirtschaft",
    "Schlüssel",  "Flasche",   "Teller",     "Messer",     "Gabel",      "Löffel",     "Zucker",
    "Salz",       "Butter",    "Kartoffel",  "Gemüse",     "Urlaub",     "Reise",      "Ferien",
    "Geburtstag", "Geschenk",  "Prüfung",    "Mittag",     "sein",       "haben",      "werden",
    "können",     "müssen",    "sagen",      "machen",     "geben",      "kommen",     "sollen",
    "wollen",     "gehen",     "wissen",     "sehen",      "lassen",     "stehen",     "finden",
    "bleiben",    "liegen",    "heißen",     "denken",     "tun",        "dürfen",     "glauben",
    "halten",     "nennen",    "mögen",      "zeigen",     "führen",     "sprechen",   "bringen",
    "leben",      "fahren",    "meinen",     "fragen",     "kennen",     "gelten",     "stellen",
    "arbeiten",   "brauchen",  "folgen",     "lernen",     "bestehen",   "verstehen",  "setzen",
    "bekommen",   "beginnen",  "erzählen",   "versuchen",  "schreiben",  "laufen",     "erklären",
    "sitzen",     "ziehen",    "scheinen",   "fallen",     "gehören",    "entstehen",  "erhalten",
    "treffen",    "suchen",    "legen",      "handeln",    "erreichen",  "tragen",     "schaffen",
    "lesen",      "verlieren", "erkennen",   "entwickeln", "reden",      "aussehen",   "erscheinen",
    "bilden",     "anfangen",  "erwarten",   "wohnen",     "warten",     "helfen",     "gewinnen",
    "schließen",  "fühlen",    "bieten",     "erinnern",   "verbinden",  "fehlen",     "bedeuten",
    "kaufen",     "trinken",   "schlafen",   "singen",     "tanzen",     "lachen",     "weinen",
    "kochen",     "waschen",   "öffnen",     "rufen",      "antworten",  "schicken",   "bezahlen",
    "gut",        "groß",      "neu",        "klein",      "alt",        "lang",       "hoch",
    "jung",       "richtig",   "weit",       "schnell",    "langsam",    "leicht",     "schwer",
    "schön",      "wichtig",   "heute",      "gestern",    "immer",      "wieder",     "schon",
    "noch",       "nicht",     "auch",       "sehr",       "viel",       "wenig",      "hier",
    "dort",       "oben",      "unten",      "links",      "rechts",     "vielleicht", "natürlich",
    "danke",      "bitte",     "hallo",      "ja",         "nein",       "genau",      "gerne",
    "zusammen",   "allein",    "eigentlich", "wirklich",   "leider",     "plötzlich",  "warm",
    "kalt",       "müde",      "krank",      "teuer",      "billig",
};

} // namespace

// Returns a view and not a copy: the span points at the table, and each string_view in it points
// at a string literal. Both have static storage, so the caller may keep the span, or single words
// from it, for as long as the program runs, and must not free anything. The words come in the
// order in which the table lists them, the same on each call. A caller that needs to add words or
// sort them has to copy them into a container of its own, since the elements are const.
std::span<const std::string_view> fillerWords(FillerLanguage language)
{
    // The array converts to the span by itself, and the span takes its length from the array's
    // type. That length comes from the initialiser, so words can be added or removed with no count
    // to keep in step. A last row that is not full does no harm either: the German one ends after
    // five words, and the table simply ends with "billig", with no empty entries behind it.
    if (language == FillerLanguage::German)
        return germanWords;
    // English is what remains once German is ruled out, not a case tested for. The function
    // therefore returns a filled table for whatever value it is given, and has no error result for
    // callers to handle. A language added to FillerLanguage needs its own branch above this line,
    // or it would get the English words without any warning from here.
    return englishWords;
}

} // namespace tf::speech
