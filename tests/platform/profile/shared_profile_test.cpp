/*
 * Checks where the shared profile's path comes from: XDG_CONFIG_HOME when it is usable, otherwise
 * .config under HOME. ScopedEnvironment changes the environment of the whole process, and nested
 * scopes undo their changes in reverse order, so HOME stays set while XDG_CONFIG_HOME varies.
 */
#include "tfplatform/profile/shared_profile.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        // Copied before the change below, since setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Not copied: the string must outlive this object, as the literals used here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(SharedProfile, LiesInTheUsersConfigurationFolder)
{
    const ScopedEnvironment home("HOME", "/home/anna");
    {
        const ScopedEnvironment xdg("XDG_CONFIG_HOME", "/srv/conf");
        EXPECT_EQ(tf::profile::sharedProfilePath(), "/srv/conf/tonfolio/system.ini");
    }
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/conf"}) {
        const ScopedEnvironment xdg("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(tf::profile::sharedProfilePath(), "/home/anna/.config/tonfolio/system.ini");
    }
}
