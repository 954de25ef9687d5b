# Tests of the purifier link.
