#include <cstdio>

// The desktop shell replaces this entry: it builds the windows and runs the main loop.
int main(int argc, char** argv)
{
    std::fputs("Kavelu could not start: the desktop shell is not built yet\n", stderr);
    return 1;
}
