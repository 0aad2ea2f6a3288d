/*
 * Checks that CComApp is a CWinApp and that its start and end hooks give TRUE and exit code 0.
 */
#include "comhost/ComApp.h"

#include <gtest/gtest.h>

TEST(ComApp, StartsAndEndsLikeTheApplicationObject)
{
    CComApp application;
    EXPECT_TRUE(application.IsKindOf(RUNTIME_CLASS(CWinApp)));
    EXPECT_EQ(TRUE, application.InitInstance());
    EXPECT_EQ(0, application.ExitInstance());
}
