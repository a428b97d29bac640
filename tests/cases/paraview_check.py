# Run by pvbatch on a run's dump/fields.xmf (see paraview_check.sh): the collection holds the
# dumps at steps 0, 10 and 20 as three time steps, each grid has 12 x 8 x 4 nodes over
# 1.5 x 1 x 0.5 m, and "velocity" is one three-component array equal to (u, v, w) node by node.
import sys

from paraview import servermanager
from paraview.simple import OpenDataFile

path = sys.argv[1]
reader = OpenDataFile(path)
if reader is None:
    sys.exit("ParaView cannot open " + path)
reader.UpdatePipelineInformation()
times = list(reader.TimestepValues)
if len(times) != 3 or times[0] != 0.0 or not times[0] < times[1] < times[2]:
    sys.exit("expected three increasing time steps from 0, got %r" % times)

reader.UpdatePipeline(times[-1])
data = servermanager.Fetch(reader)
while data.IsA("vtkMultiBlockDataSet") or data.IsA("vtkDataObjectTree"):
    data = data.GetBlock(0)
if data.GetNumberOfPoints() != 12 * 8 * 4:
    sys.exit("expected 384 nodes, got %d" % data.GetNumberOfPoints())
bounds = data.GetBounds()
for got, want in zip(bounds, (0, 1.5, 0, 1, 0, 0.5)):
    if abs(got - want) > 1e-9:
        sys.exit("bounds %r, expected 0..1.5, 0..1, 0..0.5" % (bounds,))
points = data.GetPointData()
velocity = points.GetArray("velocity")
if velocity is None or velocity.GetNumberOfComponents() != 3:
    sys.exit("no three-component array named velocity")
components = [points.GetArray(name) for name in ("u", "v", "w")]
if any(c is None for c in components):
    sys.exit("the scalars u, v and w are missing")
moving = 0
for i in range(data.GetNumberOfPoints()):
    vector = velocity.GetTuple3(i)
    for k in range(3):
        if vector[k] != components[k].GetValue(i):
            sys.exit("velocity[%d] = %r differs from (u, v, w)" % (i, vector))
    moving += vector[0] != 0
if moving == 0:
    sys.exit("u is zero everywhere: the raw files were not read")
print("fields.xmf: %d time steps, velocity joined from u, v, w on %d nodes"
      % (len(times), data.GetNumberOfPoints()))
