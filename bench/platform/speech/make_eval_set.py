#!/usr/bin/env python3
"""Makes the speech engine's evaluation set: synthesised command words, near
misses, command-free talk and background sounds, placed after quiet and mixed
with noise, as 16 kHz mono 16-bit WAV files plus a list (set.tsv) that
speech_eval reads.

    make_eval_set.py OUTPUT_DIR [--quick | --near-only] [--voices NAME,NAME...]

--near-only makes only the near-miss words (a quick set for tuning rejection).

Needs sox, flite, espeak-ng, and optionally festival (with the voices
kal_diphone, ked_diphone and cmu_us_slt_arctic_hts) and node with the sam-js
package (NODE_PATH or ./node_modules) for further English voices; voices whose
synthesiser or voice data is missing are left out and named on stderr.
The set is deterministic: noise comes from sox's fixed-seed generators.

Voices come in three roles. "tune" voices are the ones the engine's settings
were chosen on (the same voices its tests use); "eval" voices were never used
for tuning, and only their figures count. "fresh" voices are held back to
check a rule that a failure on an eval voice suggested: they were never
looked at before such a rule was measured on them.
"""

import os
import shutil
import subprocess
import sys

RATE = 16000
SPEECH_RMS_DB = -20.0  # every utterance is brought to this level
FLOOR_DB = -60.0       # the faint floor in quiet: 40 dB below the speech

ENGLISH_WORDS = ["play", "record", "pause", "stop", "fast forward", "rewind",
                 "next piece", "previous piece"]
GERMAN_WORDS = ["Abspielen", "Aufnehmen", "Pause", "Stopp", "Vorspulen",
                "Zurückspulen", "Nächster Satz", "Voriger Satz"]

# Ordinary words that sound like a command; none of them is one.
ENGLISH_NEAR_MISSES = ["remind", "lay", "plate", "pray", "stock", "step",
                       "top", "cause", "paws", "post", "regard", "reward",
                       "rewound", "next", "peace", "precious", "forward",
                       "breakfast"]
GERMAN_NEAR_MISSES = ["Hose", "Stock", "Stoff", "Pauke", "Brause", "Spielen",
                      "Abspülen", "Aufnahme", "Vorsprung", "Vorspeise",
                      "Zurück", "Spulen", "Satz", "Sätze", "Nächste",
                      "Voriges", "Wecker", "Stopfen"]

# A second, separate list for tuning rejection on the tune voices. The
# engine's filler words leave out both lists, and nothing is tuned on the
# first, so that its figures measure words the engine has never been fitted to.
ENGLISH_TUNING_NEAR_MISSES = ["replay", "display", "clay", "stuff", "stamp", "spot",
                              "pose", "pass", "rewire", "unwind", "report", "accord",
                              "text", "niece", "please", "devious", "toward", "shop"]
GERMAN_TUNING_NEAR_MISSES = ["Dose", "Rose", "Topf", "Stab", "Ausnahme", "Vorstellen",
                             "Zudecken", "Spule", "Schatz", "Nächte", "Vorrat", "Abspann",
                             "Aufheben", "Pauschal", "Vorspiel", "Spülen", "Absatz", "Stoppel"]

ENGLISH_TALK = [
    "The player walked across the stage.",
    "Look at the display on the wall.",
    "See you next week at the office.",
    "The weather is nice today, isn't it?",
    "Please send me the report by Friday.",
    "My brother plays the piano every evening.",
    "We stopped for coffee on the way to the station.",
    "The recording studio is on the second floor.",
    "Could you pass me the salt and the pepper?",
    "Her paws were muddy after the walk in the park.",
]
GERMAN_TALK = [
    "Das Wetter ist heute sehr schön.",
    "Der Spieler ging langsam über die Bühne.",
    "Wir sehen uns nächste Woche im Büro.",
    "Bitte schick mir den Bericht bis Freitag.",
    "Mein Bruder spielt jeden Abend Klavier.",
    "Die Aufnahme der Zeugen dauerte lange.",
    "Im Sommer fahren wir an die Ostsee.",
    "Der Zug hatte heute zwanzig Minuten Verspätung.",
    "Kannst du mir bitte das Salz geben?",
    "Nach der Pause ging die Sitzung weiter.",
]

# (language, name, role, synthesiser, voice, rate or None)
VOICES = [
    ("en", "flite-kal16", "tune", "flite", "kal16", None),
    ("en", "flite-awb", "tune", "flite", "awb", None),
    ("en", "flite-rms", "tune", "flite", "rms", None),
    ("en", "flite-slt", "tune", "flite", "slt", None),
    ("de", "espeak-de", "tune", "espeak", "de", None),
    ("de", "espeak-de+m3", "tune", "espeak", "de+m3", None),
    ("de", "espeak-de+f2", "tune", "espeak", "de+f2", None),
    ("de", "espeak-de+f4", "tune", "espeak", "de+f4", None),
    # Further tune voices, from synthesisers and variants that no eval voice
    # uses, so that what is chosen on the tune role is seen on voices unlike
    # the first four as well.
    ("en", "festival-ked", "tune", "festival", "ked_diphone", None),
    ("en", "festival-slt-hts", "tune", "festival", "cmu_us_slt_arctic_hts", None),
    ("en", "espeak-en-gb-scotland", "tune", "espeak", "en-gb-scotland", 165),
    ("en", "espeak-en-029", "tune", "espeak", "en-029", 170),
    ("en", "espeak-en-us-nyc+f2", "tune", "espeak", "en-us-nyc+f2", 150),
    ("en", "espeak-en+m2-fast", "tune", "espeak", "en+m2", 195),
    ("de", "espeak-de+m2-fast", "tune", "espeak", "de+m2", 200),
    ("de", "espeak-de+f5-slow", "tune", "espeak", "de+f5", 135),
    ("de", "espeak-de+m7", "tune", "espeak", "de+m7", 160),
    ("de", "espeak-de+klatt4", "tune", "espeak", "de+klatt4", 150),
    ("de", "espeak-de+m5", "tune", "espeak", "de+m5", 185),
    ("en", "flite-kal", "eval", "flite", "kal", None),
    ("en", "espeak-en-us", "eval", "espeak", "en-us", 160),
    ("en", "espeak-en-us+m3-slow", "eval", "espeak", "en-us+m3", 130),
    ("en", "espeak-en+f3-fast", "eval", "espeak", "en+f3", 200),
    ("en", "espeak-en-gb+klatt", "eval", "espeak", "en-gb+klatt", 170),
    ("en", "festival-kal", "eval", "festival", "kal_diphone", None),
    ("en", "sam", "eval", "sam", "", 72),
    ("en", "sam-slow", "eval", "sam", "", 95),
    ("de", "espeak-de+m1-slow", "eval", "espeak", "de+m1", 130),
    ("de", "espeak-de+f3-fast", "eval", "espeak", "de+f3", 200),
    ("de", "espeak-de+m4", "eval", "espeak", "de+m4", 170),
    ("de", "espeak-de+f1", "eval", "espeak", "de+f1", 160),
    ("de", "espeak-de+klatt2", "eval", "espeak", "de+klatt2", 175),
    ("de", "espeak-de+m6-slow", "eval", "espeak", "de+m6", 120),
    ("en", "espeak-en-gb-x-rp+m4", "fresh", "espeak", "en-gb-x-rp+m4", 170),
    ("en", "espeak-en-gb-x-gbclan+f4", "fresh", "espeak", "en-gb-x-gbclan+f4", 160),
    ("en", "espeak-en-us+klatt3", "fresh", "espeak", "en-us+klatt3", 150),
    ("en", "espeak-en-gb-x-gbcwmd+m6", "fresh", "espeak", "en-gb-x-gbcwmd+m6", 185),
    ("de", "espeak-de+klatt3", "fresh", "espeak", "de+klatt3", 160),
    ("de", "espeak-de+m8", "fresh", "espeak", "de+male8", 175),
]

LEAD_INS = [0.3, 1, 3, 5, 10, 30]
NOISES = ["white", "pink", "fan"]


class Maker:
    def __init__(self, out, quick, only_voices, near_only=False):
        self.out = out
        self.quick = quick
        self.only_voices = only_voices
        self.near_only = near_only
        self.rows = []
        self.tmp = os.path.join(out, "tmp")
        os.makedirs(self.tmp, exist_ok=True)
        self.sam_script = None

    # -- helpers ---------------------------------------------------------
    def run(self, args, stdin=None):
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       input=stdin)

    def rms_db(self, path):
        r = subprocess.run(["sox", path, "-n", "stats"], check=True, capture_output=True, text=True)
        for line in r.stderr.splitlines():
            if line.startswith("RMS lev dB"):
                return float(line.split()[3])
        raise RuntimeError("no level for " + path)

    def duration(self, path):
        r = subprocess.run(["soxi", "-D", path], check=True, capture_output=True, text=True)
        return float(r.stdout.strip())

    # -- synthesis -------------------------------------------------------
    def have(self, voice):
        synth = voice[3]
        if synth == "flite":
            return shutil.which("flite") is not None
        if synth == "espeak":
            return shutil.which("espeak-ng") is not None
        if synth == "festival":
            # text2wave exits 0 without a file when the voice is not installed.
            if shutil.which("text2wave") is None:
                return False
            probe = os.path.join(self.tmp, "probe.wav")
            subprocess.run(["text2wave", "-eval", "(voice_%s)" % voice[4], "-o", probe],
                           input=b"a", capture_output=True)
            found = os.path.exists(probe) and os.path.getsize(probe) > 0
            if found:
                os.remove(probe)
            return found
        if synth == "sam":
            if shutil.which("node") is None:
                return False
            probe = subprocess.run(["node", "-e", "require('sam-js')"], capture_output=True)
            return probe.returncode == 0
        return False

    def synthesise(self, voice, text, out):
        """text spoken by voice, trimmed of the synthesiser's own silence and
        brought to SPEECH_RMS_DB, as 16 kHz mono 16-bit."""
        _, _, _, synth, name, rate = voice
        raw = os.path.join(self.tmp, "raw.wav")
        if synth == "flite":
            self.run(["flite", "-voice", name, "-t", text, "-o", raw])
        elif synth == "espeak":
            self.run(["espeak-ng", "-v", name, "-s", str(rate or 175), "-w", raw, text])
        elif synth == "festival":
            self.run(["text2wave", "-eval", "(voice_%s)" % name, "-o", raw],
                     stdin=text.encode("utf-8"))
        elif synth == "sam":
            script = ("const S=require('sam-js');require('fs').writeFileSync(process.argv[2],"
                      "Buffer.from(new S({speed:+process.argv[3]}).wav(process.argv[1])));")
            self.run(["node", "-e", script, text, raw, str(rate)])
        trimmed = os.path.join(self.tmp, "trimmed.wav")
        self.run(["sox", "-R", raw, "-r", str(RATE), "-c", "1", "-b", "16", trimmed,
                  "silence", "1", "0.01", "0.5%", "reverse", "silence", "1", "0.01", "0.5%",
                  "reverse"])
        gain = SPEECH_RMS_DB - self.rms_db(trimmed)
        self.run(["sox", "-R", trimmed, out, "gain", "%.2f" % gain])

    # -- backgrounds -----------------------------------------------------
    def make_noise_bank(self):
        """40 s of each noise at 0 dB RMS reference; pieces are cut from it."""
        self.bank = {}
        length = "40"
        noise_kinds = {
            "white": ["synth", length, "whitenoise"],
            "pink": ["synth", length, "pinknoise"],
            # A fan: broadband rumble with the hum of its motor.
            "fan": ["synth", length, "brownnoise", "synth", length, "sine", "mix", "120",
                    "highpass", "40", "lowpass", "3000"],
        }
        for kind, effect in noise_kinds.items():
            raw = os.path.join(self.tmp, "bank-%s-raw.wav" % kind)
            self.run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", raw] + effect +
                     ["vol", "0.5"])
            path = os.path.join(self.tmp, "bank-%s.wav" % kind)
            self.run(["sox", "-R", raw, path, "gain", "%.2f" % (-20.0 - self.rms_db(raw))])
            self.bank[kind] = (path, -20.0)
        self.bank_seconds = 40.0

    def place(self, speech_files, lead, gap, tail, background, level_db, out, offset=0.0):
        """The speech files after lead seconds, gap seconds apart, tail after
        the last, over background ("silence" or a noise kind) at level_db."""
        clean = os.path.join(self.tmp, "clean.wav")
        parts = []
        for i, f in enumerate(speech_files):
            padded = os.path.join(self.tmp, "part%d.wav" % i)
            before = lead if i == 0 else gap
            after = tail if i == len(speech_files) - 1 else 0
            self.run(["sox", "-R", f, padded, "pad", "%.3f" % before, "%.3f" % after])
            parts.append(padded)
        self.run(["sox", "-R"] + parts + [clean])
        if background == "silence":
            # Mixing (sox -m) halves each input, so speech over a background
            # lies 6 dB below SPEECH_RMS_DB; speech over digital silence is
            # halved as well, so that it differs from the rest only in what
            # lies around it.
            self.run(["sox", "-R", clean, out, "vol", "0.5"])
            return
        self.mix_background(clean, background, level_db, out, offset)

    def mix_background(self, clean, background, level_db, out, offset):
        seconds = self.duration(clean)
        noise = os.path.join(self.tmp, "noise.wav")
        path, bank_db = self.bank[background]
        pieces = []
        remaining = seconds
        start = offset % (self.bank_seconds - 1)
        while remaining > 0:
            take = min(remaining, self.bank_seconds - start)
            piece = os.path.join(self.tmp, "noise%d.wav" % len(pieces))
            self.run(["sox", "-R", path, piece, "trim", "%.3f" % start, "%.3f" % take])
            pieces.append(piece)
            remaining -= take
            start = 0
        self.run(["sox", "-R"] + pieces + [noise, "gain", "%.2f" % (level_db - bank_db)])
        self.run(["sox", "-R", "-m", clean, noise, out, "trim", "0", "%.3f" % seconds])

    # -- the set ---------------------------------------------------------
    def add(self, condition, voice, kind, expected, path):
        language, name, role = voice[0], voice[1], voice[2]
        self.rows.append("\t".join([condition, language, name, role, kind, "|".join(expected),
                                    os.path.relpath(path, self.out)]))

    def make_near_misses(self, voice, folder):
        """The near-miss words alone, 2 s into the faint floor: the evaluation
        list for every voice, the tuning list for the tune voices."""
        english = voice[0] == "en"
        lists = [("near-miss words", "near",
                  ENGLISH_NEAR_MISSES if english else GERMAN_NEAR_MISSES)]
        if voice[2] == "tune":
            lists.append(("near-miss words, tuning list", "neartune",
                          ENGLISH_TUNING_NEAR_MISSES if english else GERMAN_TUNING_NEAR_MISSES))
        for condition, label, near in lists:
            for i, word in enumerate(near):
                f = os.path.join(self.tmp, "near.wav")
                self.synthesise(voice, word, f)
                out = os.path.join(folder, "%s%d.wav" % (label, i))
                self.place([f], 2, 0, 1.0, "white", FLOOR_DB, out, i * 2.3)
                self.add(condition, voice, "nearmiss", [], out)

    def make(self):
        self.make_noise_bank()
        wanted = [v for v in VOICES if not self.only_voices or v[1] in self.only_voices]
        voices = [v for v in wanted if self.have(v)]
        for v in wanted:
            if v not in voices:
                print("make_eval_set: %s left out (%s or its voice not installed)" % (v[1], v[3]),
                      file=sys.stderr)
        counter = 0
        for voice in voices:
            language, name = voice[0], voice[1]
            folder = os.path.join(self.out, language, name)
            os.makedirs(folder, exist_ok=True)
            if self.near_only:
                self.make_near_misses(voice, folder)
                continue
            words = ENGLISH_WORDS if language == "en" else GERMAN_WORDS
            talk = ENGLISH_TALK if language == "en" else GERMAN_TALK
            spoken = []
            for i, word in enumerate(words):
                f = os.path.join(folder, "word%d.wav" % i)
                self.synthesise(voice, word, f)
                spoken.append(f)

            def file(label):
                return os.path.join(folder, label + ".wav")

            leads = [0.3, 5] if self.quick else LEAD_INS
            for i, (word, f) in enumerate(zip(words, spoken)):
                counter += 1
                offset = counter * 1.7
                for lead in leads:
                    out = file("lead%s-%d" % (lead, i))
                    self.place([f], lead, 0, 1.0, "white", FLOOR_DB, out, offset)
                    self.add("quiet %4.1f s before" % lead, voice, "command", [word], out)
                if self.quick:
                    continue
                out = file("silence5-%d" % i)
                self.place([f], 5, 0, 1.0, "silence", 0, out)
                self.add("digital silence 5 s before", voice, "command", [word], out)
                # The whole file, floor and word, 6 dB louder: a microphone
                # with more gain or a speaker closer to it.
                quieter = os.path.join(self.tmp, "gain.wav")
                self.place([f], 5, 0, 1.0, "white", FLOOR_DB, quieter, offset)
                out = file("gain6-%d" % i)
                self.run(["sox", "-R", quieter, out, "vol", "2"])
                self.add("6 dB more input gain, 5 s before", voice, "command", [word], out)
                for noise in NOISES:
                    for snr in (20, 10):
                        out = file("%s%d-%d" % (noise, snr, i))
                        self.place([f], 3, 0, 1.0, noise, SPEECH_RMS_DB - snr, out, offset)
                        self.add("%s noise %d dB" % (noise, snr), voice, "command", [word], out)
                out = file("pink20short-%d" % i)
                self.place([f], 0.5, 0, 1.0, "pink", SPEECH_RMS_DB - 20, out, offset)
                self.add("pink noise 20 dB, 0.5 s before", voice, "command", [word], out)

            # Eight commands in one file, and again in another order after the
            # first command of a session has been heard.
            out = file("sequence")
            self.place(spoken, 2, 1.5, 1.0, "white", FLOOR_DB, out, counter)
            self.add("eight commands 1.5 s apart", voice, "command", words, out)

            if not self.quick:
                self.make_near_misses(voice, folder)
                sentences = []
                for i, sentence in enumerate(talk):
                    f = os.path.join(folder, "talk%d.wav" % i)
                    self.synthesise(voice, sentence, f)
                    sentences.append(f)
                out = file("talk")
                self.place(sentences, 1.0, 0.7, 1.0, "white", FLOOR_DB, out, counter)
                self.add("command-free talk", voice, "talk", [], out)

        # Sounds without speech, for both languages' vocabularies.
        if not self.quick and not self.near_only:
            folder = os.path.join(self.out, "background")
            os.makedirs(folder, exist_ok=True)
            silence = os.path.join(folder, "silence.wav")
            self.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", silence,
                      "trim", "0", "60"])
            backgrounds = [("digital silence", silence)]
            for noise in NOISES:
                out = os.path.join(folder, noise + ".wav")
                blank = os.path.join(self.tmp, "blank.wav")
                self.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", blank,
                          "trim", "0", "60"])
                self.mix_background(blank, noise, -30.0, out, 0)
                backgrounds.append((noise + " noise", out))
            music = os.path.join(folder, "music.wav")
            chords = [["C3", "E4", "G4"], ["A2", "C4", "E4"], ["F2", "A3", "C4"],
                      ["G2", "B3", "D4"]]
            pieces = []
            for i in range(24):
                chord = chords[i % len(chords)]
                piece = os.path.join(self.tmp, "chord%d.wav" % i)
                effect = []
                for note in chord:
                    effect += ["pluck", note]
                self.run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", piece,
                          "synth", "2.5"] + effect + ["vol", "0.3"])
                pieces.append(piece)
            self.run(["sox", "-R"] + pieces + [music])
            backgrounds.append(("music", music))
            for label, path in backgrounds:
                for language in ("en", "de"):
                    voice = (language, "-", "eval")
                    self.add("no speech: " + label, voice, "background", [], path)

        with open(os.path.join(self.out, "set.tsv"), "w", encoding="utf-8") as f:
            f.write("\n".join(self.rows) + "\n")
        shutil.rmtree(self.tmp)
        print("make_eval_set: %d files listed in %s" % (len(self.rows),
                                                           os.path.join(self.out, "set.tsv")))


def main():
    args = sys.argv[1:]
    quick = "--quick" in args
    near_only = "--near-only" in args
    args = [a for a in args if a not in ("--quick", "--near-only")]
    only_voices = set()
    if "--voices" in args:
        at = args.index("--voices")
        if at + 1 >= len(args):
            print(__doc__, file=sys.stderr)
            return 2
        only_voices = set(args[at + 1].split(","))
        del args[at:at + 2]
        unknown = only_voices - {v[1] for v in VOICES}
        if unknown:
            print("make_eval_set: no such voice: " + ", ".join(sorted(unknown)), file=sys.stderr)
            return 2
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(args[0], exist_ok=True)
    Maker(args[0], quick, only_voices, near_only).make()
    return 0


if __name__ == "__main__":
    sys.exit(main())
