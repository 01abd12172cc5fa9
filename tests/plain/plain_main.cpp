/*
 * The program's entry point, which hands over to the shared runner and returns its result as the
 * exit status.
 */
#include "plain_check.h"

int main()
{
    return zephra::plain::runAll();
}
