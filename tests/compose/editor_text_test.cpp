// The mail editor's text routines: document source, block-tag breaks, caption, priority, colours,
// references, reply-all recipients, quotes, the document's text and picture links, mailto links.
#include "compose/editor/editor_opening.h"
#include "compose/editor/editor_text.h"
#include "compose/editor/html_to_text.h"
#include "compose/editor/mailto_link.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace vexo;

// CR, LF and CR LF each count as one break and come out as CR LF. One TAB directly after a break
// goes with it, and a leading BOM is dropped. In "a\rb\n\nc" three breaks go in and three CR LF
// come out, so blank lines survive.
TEST(EditorText, DocumentSourceKeepsEveryLineBreakOnce)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"\xEF\xBB\xBF" "a\n\tb\nc", "a\r\nb\r\nc"},   // BOM, LF TAB, LF
        {"a\r\nb", "a\r\nb"},                         // an existing CR LF stays one
        {"a\r\n\tb", "a\r\nb"},                       // CR LF TAB
        {"a\rb\n\nc", "a\r\nb\r\n\r\nc"},             // lone CR, two LF
        {"a\t\nb", "a\t\r\nb"},                       // a TAB before the break stays
        {"", ""},
    };
    // The input is printed on failure, because the rows share one EXPECT and could not be told
    // apart otherwise.
    for (const Case& c : cases)
        EXPECT_EQ(GetDocumentSource(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// A break goes in after a closing tag only when at least two characters follow and the first of
// them is not a CR. "a<br>bc" has two and gets its CR LF, "a<br>x" has one and stays. Tags match
// in either case and keep their spelling.
TEST(EditorText, BlockTagBreaks)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"a<br>bc", "a<br>\r\nbc"},
        {"a<BR>\rb", "a<BR>\rb"},                     // a CR follows already
        {"a<br>", "a<br>"},                           // the tag ends the text
        {"a<br>x", "a<br>x"},                         // ... or within its last two characters
        {"x</P>yz</div>ab", "x</P>\r\nyz</div>\r\nab"},
        {"<p>a</p><p>b</p>", "<p>a</p>\r\n<p>b</p>"},
        {"a<br/>bc", "a<br/>bc"},                     // only the three tags as written
    };
    for (const Case& c : cases)
        EXPECT_EQ(InsertBlockTagBreaks(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(EditorText, ColourValuesAsHtml)
{
    EXPECT_EQ(ColorToHtml(0x0000FF), QByteArray("#FF0000"));
    // The lowest byte is red and the third is blue, so the bytes swap on the way to HTML: 0x123456
    // has red 56, green 34 and blue 12.
    EXPECT_EQ(ColorToHtml(0x123456), QByteArray("#563412"));
    EXPECT_EQ(ColorToHtml(0), QByteArray("#000000"));
    EXPECT_EQ(ColorToHtml(0xFFFFFF), QByteArray("#FFFFFF"));
}

// The byte lengths are added up first and then divided by 1024, rounding down. For 1500 and 2047
// bytes that is 3547 / 1024 = 3, where dividing each file alone would give 1 + 1 = 2.
TEST(EditorText, CaptionCarriesTheSizeOfTheAttachedFiles)
{
    // Real files are needed because the size function gets nothing but paths and has to find the
    // lengths on disk.
    test::ScratchHome home;
    home.write("f1500", QByteArray(1500, 'x'));
    home.write("f1023", QByteArray(1023, 'x'));
    home.write("f2047", QByteArray(2047, 'x'));
    // An empty file and a missing one both give a sum of 0 and so no size at all, while 1023 bytes
    // still show as 0kb.
    home.write("empty", QByteArray());
    const QString f1500 = home.file("f1500"), missing = home.file("missing");
    // The rows hold QString rather than char pointers because the paths depend on the scratch
    // folder made at run time.
    struct Case { QString attachments; QString size; };
    const Case cases[] = {
        {f1500 + "; " + missing + "; ", " (1kb)"},
        {missing + "; ", ""},                                  // the caption is the subject alone
        {home.file("f1023"), " (0kb)"},                        // a sum above 0 always shows
        {home.file("f2047") + ";", " (1kb)"},
        {"   " + f1500 + ";" + home.file("f2047"), " (3kb)"},  // leading blanks skipped
        {home.file("empty") + "; ", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachmentSizeText(c.attachments), c.size) << c.attachments.toStdString();
    // The blank before the bracket belongs to the size text, so a subject without a size gets no
    // trailing blank.
    EXPECT_EQ(EditorCaption("Hello", f1500), "Hello (1kb)");
    EXPECT_EQ(EditorCaption("Hello", missing), "Hello");
}

// The box counts from 0 and the priority levels from 1, so the level is the index plus one. An
// index outside 0 to 4 falls back to the normal level 3.
TEST(EditorText, PriorityOfTheSelectedItem)
{
    EXPECT_EQ(PriorityLevelOfSelection(-1), 3);   // nothing selected: normal, never 0
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(PriorityLevelOfSelection(i), i + 1);
    // 5 is the first index past the last item.
    EXPECT_EQ(PriorityLevelOfSelection(5), 3);
}

// A stored id has a prefix in front of the Message-ID. The result is the id alone in angle
// brackets, or an empty text when no usable address-like part is left. A blank after the closing
// bracket is tolerated, but a blank inside the id or a line break after it discards the whole
// value.
TEST(EditorText, ReferencesCarryTheBareMessageId)
{
    struct Case { const char* storedId; const char* references; };
    const Case cases[] = {
        {"1042<abc.1@host.example>", "<abc.1@host.example>"},
        {"1042 <abc@host> ", "<abc@host>"},
        {"1042abc@host", "<abc@host>"},          // written without brackets
        {"1042", ""},                            // a mail without a Message-ID
        {"10:30:1505.03.2024123454321", ""},     // a copy the program sent itself
        {"1042<no-at-sign>", ""},
        {"1042<a b@c>", ""},
        {"1042<a@b>\r\nX: y", ""},               // nothing that could break the header
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyReferences(c.storedId), QByteArray(c.references)) << c.storedId;
}

// The other recipients come first, then the To addresses. Each is cut to its bare address, put in
// lower case and followed by "; ". Entries that are empty or only blanks vanish, so ";;  ;" adds
// nothing.
TEST(EditorText, ReplyToAllRecipients)
{
    struct Case { const char* other; const char* to; QList<QByteArray> hidden; const char* cc; };
    const Case cases[] = {
        {"B@x.org; C@x.org; ", "A@own.org", {}, "b@x.org; c@x.org; a@own.org; "},
        {"; ", "a@own.org", {}, "a@own.org; "},
        {";", "a@own.org", {}, "a@own.org; "},
        {"", "", {}, ""},
        {"Bob Smith <Bob@X.org>;;  ; c@x.org", "Me <me@own.org>; you@x.org", {}, "bob@x.org; c@x.org; me@own.org; you@x.org; "},
        // The Bcc recipients of a sent copy never come back as Cc.
        {"cc@x.org; hidden@z.org", "ann@x.org", {"Hidden@Z.org"}, "cc@x.org; ann@x.org; "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyAllCcText(c.other, c.to, c.hidden), QByteArray(c.cc)) << c.other << " | " << c.to;

    // The Bcc header is folded over two lines, and the body has a line that looks like another Bcc
    // header. The first must be read to its end and the second ignored, since the blank line
    // closes the headers.
    const QByteArray sent = "From: me@own.org\r\nTo: ann@x.org\r\nBcc: Hidden <hidden@z.org>,\r\n other@z.org\r\n"
                            "Subject: s\r\n\r\nBcc: not@header.org\r\n";
    // The whole list is compared, so its order counts: the address written last comes first.
    EXPECT_EQ(BccAddressesOfSource(sent), (QList<QByteArray>{"other@z.org", "hidden@z.org"}));
    EXPECT_TRUE(BccAddressesOfSource("From: a@b\r\n\r\nbody").isEmpty());
}

// The body tag of the HTML sample has a ">" inside a quoted attribute. A search for the first ">"
// would end the tag too early and leave part of it in the quote.
TEST(EditorText, QuotesOfPlainAndHtmlMails)
{
    // A plain mail: escaped, every line ends in <BR>, a blank line is <BR> alone.
    EXPECT_EQ(QuoteOfPlainMail(QStringLiteral("a < b & \"c\"\r\n   \r\nend\r\n")),
              QStringLiteral("a &lt; b &amp; &quot;c&quot;<BR>\r\n<BR>\r\nend<BR>"));
    EXPECT_EQ(QuoteOfPlainMail(QString()), QString());

    // An HTML mail: the body's inner HTML, with CR LF line ends and one at the end.
    EXPECT_EQ(QuoteOfHtmlMail(QStringLiteral("<html><head><title>t</title></head><body bgcolor=\"a>b\">"
                                             "<p>one</p>\n<p>two</p></body></html>")),
              QStringLiteral("<p>one</p>\r\n<p>two</p>\r\n"));
    // Without a body tag the head is still left out, so its style text does not turn up in the
    // quote.
    EXPECT_EQ(QuoteOfHtmlMail(QStringLiteral("<head><style>x</style></head><b>bold</b>")), QStringLiteral("<b>bold</b>\r\n"));
    EXPECT_EQ(QuoteOfHtmlMail(QStringLiteral("<div>no body tag</div>")), QStringLiteral("<div>no body tag</div>\r\n"));
    // An empty body gives an empty quote, not a lone CR LF.
    EXPECT_EQ(QuoteOfHtmlMail(QStringLiteral("<body>")), QString());

    // Nothing that could run survives the quote.
    const QString hostile = QStringLiteral(
        "<html><body onload=\"steal()\"><p onclick='x()'>Hi<script>alert(1)</script></p>"
        "<iframe src=\"http://evil.example/\"></iframe><object data=\"x.swf\"></object><embed src=\"y\">"
        "<a href=\"javascript:alert(2)\">link</a><a href=\" jav&#x61;script:alert(3)\">l2</a>"
        "<img src=\"x\" onerror=\"alert(4)\"><form action=\"http://evil.example/\"><input></form>"
        "<a href=\"http://ok.example/\">ok</a></body></html>");
    const QString quote = QuoteOfHtmlMail(hostile);
    // The search covers the whole quote without regard to case. The second link writes its scheme
    // with a leading blank and a character reference, yet "script" would still be found in it if
    // the address stayed.
    for (const char* gone : {"script", "alert", "iframe", "object", "embed", "onclick", "onerror", "onload",
                             "javascript", "steal", "evil", "<form"})
        EXPECT_FALSE(quote.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << ": " << quote.toStdString();
    // Only the handler and the script element with its text go; the paragraph and its own words
    // stay.
    EXPECT_TRUE(quote.contains(QLatin1String("<p>Hi</p>")));
    EXPECT_TRUE(quote.contains(QLatin1String("<a href=\"http://ok.example/\">ok</a>")));
    // The ">" right after the src value shows that no other attribute is left on the picture.
    EXPECT_TRUE(quote.contains(QLatin1String("<img src=\"x\">")));
}

// Every marker on the page is replaced, not just the first, and an empty quote removes them, so
// the marker text is never left for the reader to see.
TEST(EditorText, QuoteMarkerNeverStays)
{
    const QString page = QStringLiteral("<p>[%QuotedText%]</p><p>[%QuotedText%]</p>");
    EXPECT_EQ(InsertQuote(page, QStringLiteral("Q")), QStringLiteral("<p>Q</p><p>Q</p>"));
    EXPECT_EQ(InsertQuote(page, QString()), QStringLiteral("<p></p><p></p>"));
}

// A BOM means UTF-8, otherwise the charset named in the page applies, and without either the bytes
// are read as ANSI.
TEST(EditorText, PagesAreReadAsTheyDeclare)
{
    EXPECT_EQ(DecodeHtmlPage("\xEF\xBB\xBF<p>\xC3\xA9</p>"), QStringLiteral("<p>\u00e9</p>"));
    // Decoding leaves the declaration as it was written, so the text still names koi8-r
    // afterwards.
    EXPECT_EQ(DecodeHtmlPage("<meta charset=\"koi8-r\"><p>\xF0\xD2\xC9</p>"),
              QStringLiteral("<meta charset=\"koi8-r\"><p>\u041f\u0440\u0438</p>"));
    EXPECT_EQ(DecodeHtmlPage("<p>\xE9</p>"), QStringLiteral("<p>\u00e9</p>"));  // ANSI without a declaration
    // Only the charset name is swapped; the rest of the tag is kept, and the next check shows that
    // a page without a declaration gets none.
    EXPECT_EQ(DeclareUtf8Charset(QStringLiteral("<meta content=\"text/html; charset=iso-8859-1\"><p>x")),
              QStringLiteral("<meta content=\"text/html; charset=utf-8\"><p>x"));
    EXPECT_EQ(DeclareUtf8Charset(QStringLiteral("<p>none</p>")), QStringLiteral("<p>none</p>"));
}

// A link that leads to one of the listed files is rewritten to that file's plain path in double
// quotes, whatever its quoting or escaping was. Other links stay as they are, even a web address
// that ends in the same path.
TEST(EditorText, DocumentPicturesLinkToTheirFiles)
{
    // The first name has a blank, so its link matches only after "%20" is decoded.
    const QStringList files{QStringLiteral("/p/temp/a b.png"), QStringLiteral("/p/temp/c.gif")};
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"<img src=\"/p/temp/a%20b.png\">", "<img src=\"/p/temp/a b.png\">"},
        {"<img src='vexo-mail://m0123/p/temp/c.gif' alt=x>", "<img src=\"/p/temp/c.gif\" alt=x>"},
        {"<body background=file:///p/temp/c.gif>", "<body background=\"/p/temp/c.gif\">"},
        {"<img SRC=\"p/temp/c.gif\">", "<img SRC=\"/p/temp/c.gif\">"},  // relative to the page's root
        {"<img src=\"/p/temp/other.png\">", "<img src=\"/p/temp/other.png\">"},
        {"<a href=\"http://x/p/temp/c.gif\">", "<a href=\"http://x/p/temp/c.gif\">"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkDocumentFiles(QString::fromUtf8(c.in), files), QString::fromUtf8(c.out)) << c.in;
    // The path without its leading slash is the form the relative link in the table uses.
    EXPECT_EQ(PagePathOfFile(QStringLiteral("/p/temp/c.gif")), QStringLiteral("p/temp/c.gif"));
}

// Paragraphs are set apart by an empty line; divs, list items and table rows by one break; cells
// in a row by a TAB. Runs of white space shrink to one blank except inside pre, where only the
// break right after the tag is dropped. Unknown or unfinished entities stay as typed.
TEST(EditorText, DocumentTextReadsAsTheBrowserShowsIt)
{
    struct Case { const char* html; const char* text; };
    const Case cases[] = {
        {"<p>a</p><p>b</p>", "a\n\nb"},
        {"<div>a</div><div>b</div>", "a\nb"},
        {"a<br>b", "a\nb"},
        {"a<br>\r\n   b", "a\nb"},
        {"x  y\r\nz", "x y z"},
        {"<div>a</div><div><br></div><div>b</div>", "a\n\nb"},   // an empty line typed with Enter
        {"<p>line<br></p>", "line"},                             // a <br> ending a block adds nothing
        {"a<br><br>b", "a\n\nb"},
        {"one <b>bold</b> word", "one bold word"},
        {"<b>bold</b><i>it</i>", "boldit"},
        {"&lt;tag&gt; &amp; &quot;q&quot; &#228;&#xE4;&auml;&euro;", "<tag> & \"q\" \u00e4\u00e4\u00e4\u20ac"},
        {"a&nbsp;&nbsp;b", "a  b"},
        {"&unknown; &amp", "&unknown; &amp"},
        {"<html><head><title>T</title><style>p{}</style></head><body>x<script>y()</script></body></html>", "x"},
        {"<!-- note -->a<!DOCTYPE html>", "a"},
        {"<pre>\n  two  blanks\n\tend</pre>after", "  two  blanks\n\tend\nafter"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\nc"},
        {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
        {"<h1>Title</h1>text", "Title\ntext"},
        {"<img src=\"x.png\" alt=\"pic\">", ""},
        {"  <p>  padded  </p>  ", "padded"},
        {"<a href=\"x>y\">link</a>", "link"},
        {"a < b", "a < b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlToMailText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;

    // The body lines of a document source, UTF-8.
    EXPECT_EQ(DocumentBodyLines(QStringLiteral("<html><head></head><body>Gr\u00fc\u00dfe<br>line 2</body></html>")),
              (QList<QByteArray>{"Gr\xc3\xbc\xc3\x9f" "e", "line 2"}));
    // An empty body gives no lines at all, not one empty line.
    EXPECT_TRUE(DocumentBodyLines(QStringLiteral("<html><body></body></html>")).isEmpty());
}

// The link is decoded first and split afterwards. "subject=a%26body=b" thus becomes
// "subject=a&body=b" and yields two fields, while in "a&b" the sign stays part of the subject. All
// that follows "body=" belongs to the body.
TEST(EditorText, MailtoLinks)
{
    struct Case { const char* link; const char* to; const char* subject; const char* body; };
    const Case cases[] = {
        {"mailto:R?subject=S&body=T", "R", "S", "T"},
        {"MAILTO:R", "R", "", ""},
        {"mailto : R", "R", "", ""},
        {"mailto: R?subject=S", "R", "S", ""},
        {"mailto:R?body=T&subject=S", "R", "", "T&subject=S"},   // the subject after the body
        {"mailto:R&body=T", "R", "", "T"},                        // no "?"
        {"mailto:R?Subject=a%26b&BODY=x%20y", "R", "a&b", "x y"}, // decoded before the split
        {"mailto:R?subject=a%26body=b", "R", "a", "b"},
        {"mail:R?subject=S", "", "", ""},                         // no prefix: nothing
        {"mailto:R?body=line%0D%0Anext", "R", "", "line\r\nnext"},
    };
    for (const Case& c : cases) {
        const TMailHead head = ParseMailtoUrl(c.link);
        EXPECT_EQ(head.to, QByteArray(c.to)) << c.link;
        EXPECT_EQ(head.subject, QByteArray(c.subject)) << c.link;
        EXPECT_EQ(head.body, QByteArray(c.body)) << c.link;
    }
    EXPECT_EQ(MailtoText("Gr\xc3\xbc\xc3\x9f" "e"), QStringLiteral("Gr\u00fc\u00dfe"));
    // FC DF is not valid UTF-8, which is what sends these bytes to the ANSI reading.
    EXPECT_EQ(MailtoText("Gr\xfc\xdf" "e"), QStringLiteral("Gr\u00fc\u00dfe"));   // ANSI
    // CR LF turns into one blank and so does a lone CR or LF, which keeps the text on one header
    // line.
    EXPECT_EQ(HeaderLineText(QStringLiteral("a\r\nBcc: x\ny\rz")), QStringLiteral("a Bcc: x y z"));
}

// A slot whose window is hidden is handed out again, lowest first; a new slot is added only when
// all windows are visible.
TEST(EditorText, SlotsReuseTheFirstHiddenWindow)
{
    EditorSlotTable table;
    QList<bool> hidden;
    // Stands in for opening a window: it takes a slot and marks it visible.
    auto open = [&] {
        bool reused = false;
        const int slot = table.acquire([&](int i) { return hidden[i]; }, &reused);
        // The list has to grow together with the table, or the next line would index past its end
        // for a new slot.
        if (!reused)
            hidden.append(false);
        hidden[slot] = false;
        return slot;
    };
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(open(), 2);   // all visible: a third window goes into slot 2 ...
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(table.length(), 4);  // ... and the array has room for one more
    hidden[0] = hidden[1] = true;
    EXPECT_EQ(open(), 0);   // two hidden: slot 0 is reused
    EXPECT_EQ(open(), 1);
    // Slots 0 and 1 were just shown again and 2 never was hidden, so a new slot is needed.
    EXPECT_EQ(open(), 3);
    EXPECT_EQ(table.count(), 4);
}
