// Only here so the precompiled headers of the tests have a target to belong to.
