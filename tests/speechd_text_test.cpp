// The speech service's pure parts: undoing the client's two encodings, checking the playlist
// form, splitting text into parts, the command line, and the MP3 encoding.
#include "FormDecoding.h"
#include "Options.h"
#include "RequestError.h"
#include "Synthesizer.h"
#include "TextSplitter.h"
#include "support/Mp3Decode.h"
#include "support/WireForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace speechd;

namespace {

// Turns the outcome of ParsePlaylistForm into a status: 200 when it returns, otherwise the
// RequestError's status. Any other exception escapes and fails the test.
int StatusOf(const std::string &body) {
    try {
        ParsePlaylistForm(body);
        return 200;
    } catch (const RequestError &error) {
        return error.Status();
    }
}

// Returns the empty string when times is zero or less.
std::string Repeat(const std::string &s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += s;
    }
    return out;
}

} // namespace

// The client's own examples: value -> on the wire; the service recovers the value.
TEST(SpeechdFormTest, UndoesBothEncodingsOfTheClientsExamples) {
    // Each value is encoded twice. The first decoding pass treats "+" as a space and splits fields
    // at "&"; the second undoes only percent escapes. For example, "100%2525+sikker" becomes
    // "100%25 sikker" and then "100% sikker", while "%2B" becomes a plain "+" that the second pass
    // keeps, which gives "a&b=c+d".
    struct Case {
        std::string wire;
        std::string text;
    };
    const Case cases[] = {
        {"abc%2520%25C3%25A6", "abc \xC3\xA6"},
        {"a%26b%3Dc%2Bd", "a&b=c+d"},
        {"50%2541%2520x", "50A x"}, // the client leaves "%41" alone, so it means "A"
        {"100%2525+sikker", "100% sikker"},
        {"linje%25201%250D%250Alinje%25202", "linje 1\r\nlinje 2"},
        {"", ""},
    };
    for (const Case &c : cases) {
        // The fields after the text are fixed, so each case also checks that speed and pitch still
        // parse behind any decoded text.
        const PlaylistRequest request =
            ParsePlaylistForm("text=" + c.wire + "&pitch=3&speed=5&clientid=id&system=os");
        EXPECT_EQ(request.Text, c.text) << c.wire;
        EXPECT_EQ(request.Pitch, 3);
        EXPECT_EQ(request.Speed, 5);
    }
}

TEST(SpeechdFormTest, RecoversWhatTheClientEncoded) {
    const std::string texts[] = {"Hej med dig. Jeg hedder S\xC3\xB8ren!", "a&b=c+d?/,(",
                                 "tab\there \"quoted\" <tag> {x} [y] 50% \xF0\x9F\x98\x80"};
    for (const std::string &text : texts) {
        // PlaylistBody builds the body as the client would, with speed and pitch given as text.
        // The sample texts cover reserved characters, a tab, quotes and a four-byte UTF-8
        // character.
        const PlaylistRequest request =
            ParsePlaylistForm(PlaylistBody(text, "10", "1", "{C0FFEE}", "Debian 12 64-bit"));
        EXPECT_EQ(request.Text, text);
        EXPECT_EQ(request.Speed, 10);
        EXPECT_EQ(request.Pitch, 1);
        EXPECT_EQ(request.ClientId, "{C0FFEE}");
        EXPECT_EQ(request.System, "Debian 12 64-bit");
    }
}

TEST(SpeechdFormTest, RefusesBadForms) {
    struct Case {
        std::string body;
        int status;
    };
    // Together with the accepted cases, these rows bound speed to 1 to 10 and pitch to 1 to 3,
    // allow no sign or empty value, and refuse overflow with 400. Text one byte over kMaxTextBytes
    // gives 413, while exactly kMaxTextBytes is accepted.
    const Case cases[] = {
        {"", 400},
        {"text=hej", 400},                         // speed and pitch missing
        {"text=hej&speed=5", 400},                 // pitch missing
        {"text=hej&speed=5&pitch=2&speed=6", 400}, // repeated field
        {"text=h%zzej&speed=5&pitch=2", 400},      // broken escape
        {"text=hej%2&speed=5&pitch=2", 400},       // escape cut short
        {"text=hej&speed=5&pitch=2&junk", 400},    // field without "="
        {"text=hej&speed=0&pitch=2", 400},
        {"text=hej&speed=11&pitch=2", 400},
        {"text=hej&speed=5x&pitch=2", 400},
        {"text=hej&speed=%2B5&pitch=2", 400},
        {"text=hej&speed=&pitch=2", 400},
        {"text=hej&speed=5&pitch=0", 400},
        {"text=hej&speed=5&pitch=4", 400},
        {"text=hej&speed=99999999999999999999&pitch=2", 400},
        {"text=" + std::string(kMaxTextBytes + 1, 'a') + "&speed=5&pitch=2", 413},
        {"text=" + std::string(kMaxTextBytes, 'a') + "&speed=5&pitch=2", 200},
        {"text=hej&speed=1&pitch=3", 200},
        {"text=hej&speed=5&pitch=2&other=1", 200}, // unknown fields are ignored
    };
    for (const Case &c : cases) {
        // The bodies are cut to 80 bytes in the message so the long-text rows stay readable.
        EXPECT_EQ(StatusOf(c.body), c.status) << c.body.substr(0, 80);
    }
}

TEST(SpeechdFormTest, MakesTextSafeForTheSynthesizer) {
    // Bytes that are not UTF-8 become U+FFFD; control characters become spaces.
    const PlaylistRequest request =
        ParsePlaylistForm("text=a%25FFb%2500c%2507d%25C3&speed=5&pitch=2");
    EXPECT_EQ(request.Text, "a\xEF\xBF\xBD"
                            "b c d\xEF\xBF\xBD");
    // Each byte of an invalid sequence gets its own replacement, so three bytes give three U+FFFD
    // and two give two. Tab and newline are kept.
    EXPECT_EQ(SanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_EQ(SanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                 // overlong
    EXPECT_EQ(SanitizeUtf8("\xC3\xA6\xE2\x80\xA6\t\n"), "\xC3\xA6\xE2\x80\xA6\t\n");
}

// Random bodies never crash the decoder: every one is either accepted or refused with 400/413.
TEST(SpeechdFormTest, SurvivesRandomBodies) {
    // A fixed seed makes every run draw the same bodies.
    std::mt19937 random(20261210);
    // The explicit length keeps the embedded NUL byte in the alphabet instead of ending the string
    // there.
    const std::string alphabet("text=speedpitch&%+0123456789abcdefABCDEF\xC3\xA6\xFF\x00 ", 45);
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        const int length = static_cast<int>(random() % 64);
        for (int i = 0; i < length; ++i) {
            body += alphabet[random() % alphabet.size()];
        }
        // Even rounds wrap the random text in a valid form, so many of them reach 200 and are also
        // split. Odd rounds are entirely random.
        if (round % 2 == 0) {
            body.insert(0, "text=");
            body += "&speed=5&pitch=2";
        }
        const int status = StatusOf(body);
        EXPECT_TRUE(status == 200 || status == 400 || status == 413) << body;
        if (status == 200) {
            const std::vector<std::string> parts = SplitText(ParsePlaylistForm(body).Text);
            for (const std::string &part : parts) {
                EXPECT_FALSE(part.empty());
            }
        }
    }
}

// Text is split after sentence ends and at line breaks. Dots inside numbers and addresses do not
// split, and the ellipsis character ends a sentence. Parts made only of punctuation or list marks
// are dropped, and text that is only whitespace gives no parts.
TEST(SpeechdSplitTest, SplitsAtSentenceEndsAndLineBreaks) {
    using Parts = std::vector<std::string>;
    struct Case {
        std::string text;
        Parts parts;
    };
    const Case cases[] = {
        {"", {}},
        {"   \r\n\t ", {}},
        {"Hej.", {"Hej."}},
        {"Hej. Hvordan g\xC3\xA5r det? Godt!", {"Hej.", "Hvordan g\xC3\xA5r det?", "Godt!"}},
        {"Linje et\nLinje to\r\nLinje tre", {"Linje et", "Linje to", "Linje tre"}},
        {"Tallet 3.5 og www.dr.dk bliver hele.", {"Tallet 3.5 og www.dr.dk bliver hele."}},
        {"Hmm\xE2\x80\xA6 S\xC3\xA5 s\xC3\xA5.", {"Hmm\xE2\x80\xA6", "S\xC3\xA5 s\xC3\xA5."}},
        {"Ja!!! Nej?? ...", {"Ja!!!", "Nej??"}}, // punctuation alone is not read
        {"- \n * \n Tekst", {"Tekst"}},
        {"Slut uden punktum", {"Slut uden punktum"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SplitText(c.text), c.parts) << c.text;
    }
}

TEST(SpeechdSplitTest, KeepsTheFirstPartShortAndNoPartLong) {
    // The first part may hold at most 20 characters and every later part at most 40. "tre fire fem
    // seks syv otte ni ti elleve" is 39 characters, and adding " tolv" would make 44, so the cut
    // falls there. The ø row gives 20 and 5, which shows that limits count characters, not bytes.
    const SplitLimits limits{20, 40};
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        // The first part is cut after a comma, later ones at the last blank that fits.
        {"En to, tre fire fem seks syv otte ni ti elleve tolv tretten fjorten.",
         {"En to,", "tre fire fem seks syv otte ni ti elleve", "tolv tretten fjorten."}},
        // No blank at all: a hard cut, never inside a character.
        {std::string(30, 'a'), {std::string(20, 'a'), std::string(10, 'a')}},
        // 25 two-byte letters: 20, then 5.
        {Repeat("\xC3\xB8", 25), {Repeat("\xC3\xB8", 20), Repeat("\xC3\xB8", 5)}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SplitText(c.text, limits), c.parts) << c.text;
    }
    // With the default limits, a long text keeps every part within them.
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "Dette er en s\xC3\xA6tning uden ende, som bare bliver ved og ved ";
    }
    const std::vector<std::string> parts = SplitText(text);
    ASSERT_GT(parts.size(), 10u);
    // Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10.
    const auto characters = [](const std::string &s) {
        std::size_t n = 0;
        for (const char c : s) {
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        }
        return n;
    };
    // The default limits are read from a default-constructed SplitLimits, so the check follows any
    // change to them.
    EXPECT_LE(characters(parts.front()), SplitLimits{}.FirstPartMax);
    for (const std::string &part : parts) {
        EXPECT_LE(characters(part), SplitLimits{}.PartMax);
    }
}

TEST(SpeechdOptionsTest, ParsesTheCommandLine) {
    const CommandLine defaults = ParseCommandLine({});
    EXPECT_EQ(defaults.What, CommandLine::Action::SERVE);
    EXPECT_EQ(defaults.Options.Host, "127.0.0.1");
    EXPECT_EQ(defaults.Options.Port, 8737);
    EXPECT_TRUE(defaults.Options.TlsCert.empty());

    const CommandLine line =
        ParseCommandLine({"--listen", "[::1]:9000", "--tls-cert", "c.pem", "--tls-key", "k.pem",
                          "--base-url", "https://speech.example/"});
    // The brackets around an IPv6 host are removed.
    EXPECT_EQ(line.Options.Host, "::1");
    EXPECT_EQ(line.Options.Port, 9000);
    EXPECT_EQ(line.Options.TlsCert, "c.pem");
    EXPECT_EQ(line.Options.TlsKey, "k.pem");
    EXPECT_EQ(line.Options.BaseUrl, "https://speech.example/");
    EXPECT_EQ(ParseCommandLine({"--help"}).What, CommandLine::Action::HELP);
    EXPECT_EQ(ParseCommandLine({"--version"}).What, CommandLine::Action::VERSION);

    // Each of these argument lists is refused with std::invalid_argument: a missing value, a port
    // with no host, an empty, negative or too large port, a certificate alone, a different base
    // URL and an unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {"--listen"},
        {"--listen", "8737"},
        {"--listen", "host:"},
        {"--listen", "h:70000"},
        {"--listen", "h:-1"},
        {"--tls-cert", "c.pem"},
        {"--base-url", "https://x"},
        {"--frobnicate"},
    };
    for (const auto &arguments : bad) {
        EXPECT_THROW(ParseCommandLine(arguments), std::invalid_argument) << arguments.front();
    }
}

// A part decodes to exactly the samples that were encoded: no silence of the encoder's own
// before the sound (a late start) or after it (a longer pause before the next part).
TEST(SpeechdEncodingTest, APartDecodesToExactlyItsSamples) {
    // 2205 samples are 0.1 s and 22050 are 1 s at 22050 Hz. 30001 is a count that fills no whole
    // number of MP3 frames.
    for (const int rate : {22050, 16000}) {
        for (const std::size_t count :
             {std::size_t{2205}, std::size_t{22050}, std::size_t{30001}}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << count << " samples");
            std::vector<short> tone(count);
            for (std::size_t i = 0; i < count; ++i) {
                // A 440 Hz sine wave with amplitude 12000.
                tone[i] = static_cast<short>(
                    12000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / rate));
            }
            const DecodedAudio audio = DecodeMp3(EncodeMp3(tone, rate));
            ASSERT_TRUE(audio.Ok) << audio.Error;
            EXPECT_EQ(audio.SampleRate, rate);
            // The sample count must match exactly, so any padding added by the encoder would fail
            // here.
            EXPECT_EQ(audio.Samples.size(), count);
            // Loud from its first 10 ms on: the tone, not the encoder's delay.
            const std::size_t head = static_cast<std::size_t>(rate) / 100;
            ASSERT_GE(audio.Samples.size(), head);
            EXPECT_GT(*std::max_element(audio.Samples.begin(),
                                        audio.Samples.begin() + static_cast<long>(head)),
                      3000);
        }
    }
}
