// Carries a version resource for the version-information tests; does nothing itself.
int main()
{
    return 0;
}
