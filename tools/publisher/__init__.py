"""The pieces of tools/publish_release.py: the server layout, its checks, pruning."""
