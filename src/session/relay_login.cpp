/*
 * Conducts the password exchange of a link. Received lines enter through onLine, which sends the
 * password when asked, records whether the login succeeded and reports the result of a password
 * change started by changePassword. Both outgoing lines carry the password as GB18030 bytes run
 * through encodePassword, under one length limit. The class keeps no state of its own: the error
 * flag, the login state and the running state belong to the link, which also emits the signals.
 */
#include "session/relay_login.h"

#include "core/gbk.h"
#include "core/line.h"
#include "session/link.h"

namespace comm {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

struct Words {
    const char16_t *chinese;
    const char16_t *english;
};
constexpr Words kPasswordError{u"Password error!", u"Password error!"};
constexpr Words kPasswordChangeFailed{u"Failed to change the password!", u"Failed to change the password!"};
constexpr Words kPasswordTooLong{u"The password is too long", u"The password is too long"};
constexpr Words kNotConnected{u"BMS not connected!", u"BMS not connected!"};
constexpr Words kInputIncorrect{u"请正确输入！", u"Please input correctly!"};
// The login's and a password change's limit, in bytes of the 8-bit form.
constexpr std::size_t kMaxPasswordBytes = 11;

QString str(const char16_t *s) {
    return QString::fromUtf16(s);
}

// The monitor line (with or without its line end) and the same words in the status bar.
void fail(Link &link, const Words &w, bool lineEnd, const QString &what = {}) {
    const QString end = lineEnd ? kLineEnd : QString();
    link.showMessage(str(w.chinese) + end, str(w.english) + end);
    link.reportFailure(str(w.chinese), str(w.english), what);
}

} // namespace

bool RelayLogin::onLine(const std::string &type, const std::string &value) {
    if (type == "B") {
        sendLogin();
    } else if (type == "D") {
        if (value == "0") {
            link_.state().errorFlag = true;
            fail(link_, kPasswordError, false, Link::kWhatLogin);
            emit link_.loginFailed(LoginFailure::PasswordRefused);
            // A second refusal in the same chunk must not start the link again.
            if (link_.isLinkRunning())
                link_.toggleLink();
        } else if (value == "1") {
            link_.setLoggedIn(true);
            link_.settle(Link::kWhatLogin);
            emit link_.loggedIn();
        }
    } else if (type == "F") {
        // Here a value other than "0" counts as success, unlike type "D", where values besides "0"
        // and "1" change nothing though the line is still taken. After success the link, if
        // running, is toggled off.
        if (value == "0") {
            link_.state().errorFlag = true;
            fail(link_, kPasswordChangeFailed, false);
            emit link_.passwordStatus(QStringLiteral("Error"));
        } else {
            emit link_.passwordStatus(QStringLiteral("Done"));
            if (link_.isLinkRunning())
                link_.toggleLink();
        }
    } else {
        return false;
    }
    return true;
}

void RelayLogin::sendLogin() {
    const std::string password = core::utf8ToGb18030(link_.settings().password.toStdString());
    // The limit counts encoded bytes, not characters. A common Chinese character takes two bytes
    // in GB18030, so five of them and one ASCII letter make 11 and pass, while six make 12 and are
    // refused before anything is sent.
    if (password.size() > kMaxPasswordBytes) {
        fail(link_, kPasswordTooLong, false, Link::kWhatLogin);
        link_.state().errorFlag = true;
        emit link_.loginFailed(LoginFailure::PasswordTooLong);
        return;
    }
    link_.transmitLine("T," + link_.bmcField() + ",C," + core::encodePassword(password) + "\r\n");
}

void RelayLogin::changePassword(const QString &freshText, const QString &repeatText) {
    if (!link_.isLinkRunning()) {
        fail(link_, kNotConnected, true, Link::kWhatLink);
        link_.state().errorFlag = true;
        return;
    }
    const std::string fresh = core::utf8ToGb18030(freshText.toStdString());
    const std::string repeat = core::utf8ToGb18030(repeatText.toStdString());
    if (fresh == repeat && fresh.size() <= kMaxPasswordBytes) {
        // "Wait" goes out before the line, so the "Done" or "Error" that onLine emits for the
        // answer comes after it.
        emit link_.passwordStatus(QStringLiteral("Wait"));
        link_.transmitLine("T," + link_.bmcField() + ",E," + core::encodePassword(fresh) + "\r\n");
        return;
    }
    link_.state().errorFlag = true;
    // Both lines go to the monitor; the bar shows the more telling one.
    const Words &why = fresh == repeat ? kPasswordTooLong : kInputIncorrect;
    // Equal entries get this far only by being over the limit.
    if (fresh == repeat)
        link_.showMessage(str(kPasswordTooLong.english));
    link_.showMessage(str(kInputIncorrect.chinese) + kLineEnd, str(kInputIncorrect.english) + kLineEnd);
    link_.reportFailure(str(why.chinese), str(why.english));
}

} // namespace comm
