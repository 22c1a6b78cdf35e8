/*
 * Two modal dialogs run by exec(): a yes/no question and a one-line text input. AskQuestion builds
 * a TQuestionForm on the stack, and Ask first prepares the message so that overlong words can
 * wrap, then stretches the fixed layout to the height the text needs, and then waits for the
 * answer. The text input copies the edit's text when its button is clicked, before it accepts, so
 * a dialog left another way does not change the stored text.
 */
#include "server/windows/AskQuestion.h"
#include "server/windows/ServerLook.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

using pn::serverlook::arialPixels;

TQuestionForm::TQuestionForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("QuestionForm"));
    setWindowTitle(QStringLiteral("Ask me?"));
    setFixedSize(728, 170);
    pn::look::paintArea(this, QColor(0x1B, 0x1B, 0x1B), QColor(0xEB, 0xEB, 0xEB));

    Image1 = new QLabel(this);
    Image1->setGeometry(14, 23, 124, 124);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(124, 124));
    // The style may hand out an icon smaller than asked for; scaling makes it fill the label.
    Image1->setScaledContents(true);

    lab_message = new QLabel(this);
    lab_message->setObjectName(QStringLiteral("lab_message"));
    lab_message->setGeometry(160, 20, 513, 65);
    lab_message->setFont(arialPixels(19));
    lab_message->setWordWrap(true);
    // Messages carry names typed by users; as plain text, a "<" in one shows as it is instead of
    // being read as markup.
    lab_message->setTextFormat(Qt::PlainText);
    lab_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Shape1 = new QWidget(this);
    Shape1->setGeometry(160, 100, 550, 2);
    pn::look::paintArea(Shape1, QColor(0x9B, 0x4E, 0x00), QColor(0xEB, 0xEB, 0xEB));

    const QString buttonStyle = QStringLiteral("QPushButton { color: #FFAE88; background: transparent; border: none; }");
    QFont buttonFont = arialPixels(21);
    buttonFont.setUnderline(true);
    btn_ok = new QPushButton(QStringLiteral("Yes"), this);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_cancel = new QPushButton(QStringLiteral("No"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    for (QPushButton *b : {btn_ok, btn_cancel}) {
        b->setFlat(true);
        b->setFont(buttonFont);
        b->setStyleSheet(buttonStyle);
        b->setCursor(Qt::PointingHandCursor);
        // Otherwise QDialog would make one of the two its default button, and Enter could answer
        // without a deliberate choice.
        b->setAutoDefault(false);
    }
    btn_ok->setGeometry(160, 115, 120, 40);
    // Left edge 728 - 18 - 120 = 590, so the right edge is at 710, where the line above the
    // buttons ends (160 + 550).
    btn_cancel->setGeometry(728 - 18 - 120, 115, 120, 40);
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

namespace {

// Words wrap at blanks; a word wider than the line (a long panel name
// without blanks) may also break between its letters rather than be cut.
QString breakableWords(const QString &text, const QFontMetrics &metrics, int width)
{
    // Collects letters in word and passes them on at each blank and at the end of the text. Blanks
    // are copied unchanged, so line feeds in the message survive; with two blanks in a row the
    // second flush adds nothing.
    QString out, word;
    auto flush = [&] {
        if (metrics.horizontalAdvance(word) <= width) {
            out += word;
        } else {
            for (qsizetype i = 0; i < word.size(); ++i) {
                out += word[i];
                // "abc", if too wide, gets a break after a and after b, none after the last
                // letter. A surrogate pair must stay together, and a combining mark must stay with
                // the letter before it.
                if (i + 1 < word.size() && !word[i].isHighSurrogate() && !word[i + 1].isMark())
                    out += QChar(0x200B); // zero-width space: a break, nothing shown
            }
        }
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isSpace()) {
            flush();
            out += c;
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

} // namespace

bool TQuestionForm::Ask(const QString &message, const QString &caption)
{
    lab_message->setText(breakableWords(message, lab_message->fontMetrics(), lab_message->width()));
    // The whole question shows: a message longer than the designed lines
    // makes the dialog taller, the line and the answers move down with it.
    const int designed = 65;
    // height() - designed is what the dialog needs besides the message: 170 - 65 = 105 at first. A
    // screen 1080 high leaves 975 for the text.
    const int room = std::max(designed, pn::look::usableScreenSize(this).height() - (height() - designed));
    const int needed = std::min(std::max(designed, lab_message->heightForWidth(lab_message->width())), room);
    // Measured against the label's present height, not the designed one: a text needing 90 gives
    // 25 and a dialog 195 high, and a short one asked next on the same form gives -25 and brings
    // the layout back.
    const int grow = needed - lab_message->height();
    if (grow != 0) {
        lab_message->resize(lab_message->width(), needed);
        for (QWidget *below : std::initializer_list<QWidget *>{Shape1, btn_ok, btn_cancel})
            below->move(below->x(), below->y() + grow);
        setFixedSize(width(), height() + grow);
    }
    if (!caption.isEmpty())
        setWindowTitle(caption);
    return exec() == QDialog::Accepted;
}

bool AskQuestion(QWidget *owner, const QString &message, const QString &caption)
{
    // Without an owner the active window becomes the parent, so the question still opens over the
    // window in use, if there is one.
    TQuestionForm form(owner ? owner : QApplication::activeWindow());
    return form.Ask(message, caption);
}

TTextInputForm::TTextInputForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("*TEST* Send Function"));
    setFixedSize(862, 114);
    setFont(arialPixels(21));

    e_input = new QLineEdit(this);
    e_input->setObjectName(QStringLiteral("e_input"));
    e_input->setGeometry(24, 36, 665, 42);

    btn_ok = new QPushButton(QStringLiteral("Send"), this);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_ok->setGeometry(710, 36, 128, 42);
    // The text is stored before accept() ends exec(), so it is ready when Execute returns true.
    connect(btn_ok, &QPushButton::clicked, this, [this] {
        m_inputText = e_input->text();
        accept();
    });
}

bool TTextInputForm::Execute()
{
    return exec() == QDialog::Accepted;
}
