# The dashboard's device session: the dialogue with the purifier and the in-car figures.
