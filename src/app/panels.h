// The controls of the connection group and the access-password page.
#pragma once

class QGroupBox;
class QWidget;

namespace comm {

QGroupBox *buildConnectionGroup(QWidget *parent);
void buildPasswordPage(QWidget *page);

} // namespace comm
