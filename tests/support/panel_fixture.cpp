#include "support/panel_fixture.h"

#include "support/files.h"

#include <QTest>

#include <filesystem>

namespace zephra::test {

PanelFixture::PanelFixture(const std::string &settings)
{
    std::filesystem::create_directories(configDir());
    writeFile("ZEPHRA.SET", settings);
    writeFile("ports.conf", "COM1 = " + pty.devicePath() + "\n");
}

PanelFixture::~PanelFixture()
{
    form.reset();
}

std::string PanelFixture::configDir() const
{
    return dir.path().toStdString() + "/zephra";
}

void PanelFixture::writeFile(const std::string &name, const std::string &bytes) const
{
    writeBytes(configDir() + "/" + name, bytes);
}

MSComm::Options PanelFixture::commOptions() const
{
    // Never the host's lock folders: a test's lock files stay in its folder.
    MSComm::Options options;
    options.lockDirs = {dir.path().toStdString()};
    return options;
}

Form1 &PanelFixture::open()
{
    form = std::make_unique<Form1>(toolkit, configDir(), commOptions());
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("panel window not exposed");
    return *form;
}

} // namespace zephra::test
