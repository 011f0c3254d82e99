// An otherwise empty library that only carries a version record of its own.
extern "C" __attribute__((visibility("default"))) int VersionFixtureMarker()
{
    return 1;
}
